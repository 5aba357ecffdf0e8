#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {
class FakeWeb;
}

// The demo's sample sites and feeds, turned into routes of the fixture web server.
namespace demo {

struct Route {
  std::string host;  // the Host header that the file answers
  std::string path;  // the request target that it answers
  std::filesystem::path file;
  std::string contentType;
};

// The request path that a file answers, from its path relative to its site folder: "a/b.html"
// answers "/a/b.html", and "a/index.html" answers its folder, "/a/" ("/" for the top one).
std::string RoutePath(const std::filesystem::path& relative);

// The Content-Type by the file's extension; text/plain for one that the demo does not know.
std::string ContentType(const std::filesystem::path& file);

// Every file below sitesDir, each first-level folder being one site named by its host, in a
// stable order. Files directly inside sitesDir belong to no site and are left out.
std::vector<Route> SiteRoutes(const std::filesystem::path& sitesDir);

// Every file of feedsDir, answering "/feeds/<file name>" on host.
std::vector<Route> FeedRoutes(const std::filesystem::path& feedsDir, const std::string& host);

// Reads each route's file and serves it; false, with the message in *error, when a file cannot
// be read.
bool ServeRoutes(support::FakeWeb& web, const std::vector<Route>& routes, std::string* error);

}  // namespace demo
