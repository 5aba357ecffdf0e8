#include "feed/feed.hpp"
#include "http/client.hpp"

#include <string>
#include <variant>
#include <vector>

namespace feed {
namespace {

// Feeds are fetched directly with default settings, not through the proxy and its agent pool.
const http::Client& client() {
  static const http::Client direct{http::Options{}};
  return direct;
}

}  // namespace

utils::Result<std::vector<Item>> Fetch(const std::string& feedUrl) {
  std::variant<http::Response, http::Failure> answer = client().Get(feedUrl, userAgent);
  if (auto* failure = std::get_if<http::Failure>(&answer)) {
    return utils::Error(std::move(failure->message));
  }
  const http::Response& response = std::get<http::Response>(answer);
  if (response.status < 200 || response.status > 299) {
    return utils::Error("http error: " + response.statusText);
  }
  return Parse(response.body);
}

}  // namespace feed
