#include "requests/fetcher.hpp"

#include "http/client.hpp"
#include "log/logger.hpp"
#include "requests/redis_pool.hpp"
#include "settings.hpp"
#include "url/url.hpp"

#include <csignal>
#include <string>
#include <utility>
#include <variant>

namespace requests {
namespace {

// "…" is U+2026 (E2 80 A6), sent as those three bytes.
constexpr const char* defaultUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64\xE2\x80\xA6) Gecko/20100101 Firefox/68.0";

// Made once by init on the main thread before any worker starts, never replaced nor freed: the
// workers may still be fetching when a fatal line ends the process.
http::Client* cli = nullptr;
RedisPool* red = nullptr;

}  // namespace

void init() {
  utils::Result<url::Url> proxy = url::Parse(settings::torAddr);
  if (!proxy) {
    logging::Fatalf("error while parsing torAddr {} : {}", settings::torAddr, proxy.error().message);
  }
  if (proxy->scheme != "socks5") {
    logging::Fatalf("error while creating dialer : proxy: unknown scheme: {}", proxy->scheme);
  }
  if (proxy->Hostname().empty() || proxy->Port().empty()) {
    logging::Fatalf("error while creating dialer : proxy: missing address in {}", settings::torAddr);
  }
  // hiredis writes with plain write(): a Redis connection closed by the server must give an
  // error, not a SIGPIPE that ends the process.
  std::signal(SIGPIPE, SIG_IGN);

  http::GlobalInit();
  http::Options options;
  // socks5h: the proxy resolves host names; IP literals go as addresses.
  options.proxy = "socks5h://" + proxy->host;
  options.connectTimeoutSeconds = settings::connectTimeoutSeconds;
  options.totalTimeoutSeconds = settings::fetchTimeoutSeconds;
  // Only a test starts up twice, with no fetch running; the old clients go then.
  delete cli;
  delete red;
  cli = new http::Client(options);
  red = new RedisPool(settings::redisHost, settings::redisPort);

  std::string pong = red->Text({"PING"});
  if (pong != "PONG") {
    logging::Fatalf("unexpected response from redis PING conmmand : {}", pong);
  }
}

utils::Result<html::Document> GetDocumentFromURL(const std::string& url) {
  utils::Result<url::Url> parsed = url::Parse(url);
  if (!parsed) {
    return utils::Error("error while building request: " + parsed.error().message);
  }
  if (cli == nullptr || red == nullptr) {
    return utils::Error("error while sending request: the page fetcher is not initialised");
  }
  // Whatever goes wrong with Redis, the request still goes out, with the default User-Agent.
  std::string agent = red->Text({"SRANDMEMBER", "agents"});
  if (agent.empty()) {
    agent = defaultUserAgent;
  }
  std::variant<http::Response, http::Failure> answer = cli->Get(url, agent);
  if (const auto* failure = std::get_if<http::Failure>(&answer)) {
    if (failure->stage == http::FailureStage::readingBody) {
      return utils::Error("error while parsing response: " + failure->message);
    }
    return utils::Error("error while sending request: " + failure->message);
  }
  // Any status is a page: a 404 or 500 body is parsed like a 200 one. The body is already in
  // memory, so there is no stream left to close.
  return html::Document::Parse(std::get<http::Response>(answer).body);
}

}  // namespace requests
