#include "feed/feed.hpp"
#include "http/client.hpp"

#include <string>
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
  utils::Result<http::Response, http::Failure> answer = client().Get(feedUrl, userAgent);
  if (!answer) {
    return utils::Error(std::move(answer).error().message);
  }
  const http::Response& response = *answer;
  if (response.status < 200 || response.status > 299) {
    return utils::Error("http error: " + response.statusText);
  }
  return Parse(response.body, Origin{response.contentType, response.url});
}

}  // namespace feed
