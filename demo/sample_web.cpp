/*
 * Walks the sample folders, turns each file into a route of host, path, file and content type, and
 * loads the routes into the fixture server. Listing and serving are separate steps: the route
 * lists hold only file names, and a file's content is read when it is served. Both lists come from
 * the same sorted walk, so their order does not change between runs.
 */
#include "sample_web.hpp"

#include "support/services.hpp"
#include "utils/ascii.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace demo {
namespace {

bool readWhole(const std::filesystem::path& file, std::string* body) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream out;
  // For an empty file this sets the fail bit of out, not of in, so the file still counts as read,
  // with an empty body.
  out << in.rdbuf();
  *body = out.str();
  return !in.bad();
}

std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // The directory iterator gives no fixed order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string RoutePath(const std::filesystem::path& relative) {
  std::string path = std::string("/").append(relative.generic_string());
  // Compares the whole file name, so "a/myindex.html" keeps its path while "/a/index.html" is cut
  // to "/a/".
  if (relative.filename() == "index.html") {
    path.erase(path.size() - std::string("index.html").size());
  }
  return path;
}

std::string ContentType(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".xml", "application/rss+xml; charset=utf-8"},
      {".rss", "application/rss+xml; charset=utf-8"},
      {".atom", "application/atom+xml; charset=utf-8"},
      {".json", "application/feed+json; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".pdf", "application/pdf"},
  };
  // The extension keeps its dot, as the map's keys do: "B.HTML" is looked up as ".html". A name
  // without a dot gives an empty extension and falls to the default.
  const std::string extension = utils::ascii::Lowered(file.extension().string());
  const auto found = types.find(extension);
  return found != types.end() ? found->second : "text/plain; charset=utf-8";
}

std::vector<Route> SiteRoutes(const std::filesystem::path& sitesDir) {
  std::vector<Route> routes;
  for (const auto& file : filesBelow(sitesDir)) {
    const std::filesystem::path relative = file.lexically_relative(sitesDir);
    auto part = relative.begin();
    const std::string host = part->string();
    if (++part == relative.end()) {
      continue;
    }
    std::filesystem::path inSite;
    for (; part != relative.end(); ++part) {
      inSite /= *part;
    }
    routes.push_back({host, RoutePath(inSite), file, ContentType(file)});
  }
  return routes;
}

std::vector<Route> FeedRoutes(const std::filesystem::path& feedsDir, const std::string& host) {
  std::vector<Route> routes;
  for (const auto& file : filesBelow(feedsDir)) {
    // The path below feedsDir is kept, so a feed in a subfolder answers with the subfolder in its
    // path.
    routes.push_back(
        {host, "/feeds" + RoutePath(file.lexically_relative(feedsDir)), file, ContentType(file)});
  }
  return routes;
}

bool ServeRoutes(support::FakeWeb& web, const std::vector<Route>& routes, std::string* error) {
  for (const Route& route : routes) {
    support::HttpResponse response;
    // Stops at the first unreadable file; the routes before it are already served by then.
    if (!readWhole(route.file, &response.body)) {
      *error = "cannot read " + route.file.string();
      return false;
    }
    response.headers = {{"Content-Type", route.contentType}};
    web.Serve(route.host, route.path, std::move(response));
  }
  return true;
}

}  // namespace demo
