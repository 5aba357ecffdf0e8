#include "requests/fetcher.hpp"

#include "http/client.hpp"
#include "limits/limits.hpp"
#include "log/logger.hpp"
#include "metrics/counters.hpp"
#include "requests/redis_pool.hpp"
#include "settings.hpp"
#include "url/url.hpp"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

namespace requests {
namespace {

// "…" is U+2026 (E2 80 A6), sent as those three bytes.
constexpr const char* defaultUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64\xE2\x80\xA6) Gecko/20100101 Firefox/68.0";

// Made once by init on the main thread before any worker starts, never replaced nor freed: the
// workers may still be fetching when a fatal line ends the process.
http::Client* cli = nullptr;
RedisPool* red = nullptr;

// Nothing of an answer came back: the proxy, its circuit, the tunnel, TLS or the connection
// failed, or the connect limit passed. The site gave no answer that a new try would contradict.
bool beforeAnyAnswer(http::FailureStage stage) {
  return stage == http::FailureStage::connecting || stage == http::FailureStage::noResponse;
}

// One page fetch: tried again after each pause of the limits while it fails before any byte of
// an answer, from the first URL even when it failed after a redirect, with the same User-Agent.
// The fetch limit bounds every try and pause together, so a retry never holds a worker longer
// than one silent site does; a pause that would end past it is not taken.
utils::Result<http::Response, http::Failure> fetch(const std::string& url, const std::string& agent) {
  using Clock = std::chrono::steady_clock;
  const http::Deadline deadline = Clock::now() + std::chrono::seconds(limits::runLimits.fetchTimeoutSeconds);
  utils::Result<http::Response, http::Failure> answer = cli->Get(url, agent, deadline);
  for (long pause : limits::runLimits.fetchRetryPausesMilliseconds) {
    if (answer || !beforeAnyAnswer(answer.error().stage)) {
      break;
    }
    const Clock::time_point resume = Clock::now() + std::chrono::milliseconds(pause);
    if (resume >= deadline) {
      break;
    }
    std::this_thread::sleep_until(resume);
    metrics::Add(metrics::Counter::pageFetchRetries);
    answer = cli->Get(url, agent, deadline);
  }
  return answer;
}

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
  options.connectTimeoutSeconds = limits::runLimits.connectTimeoutSeconds;
  options.totalTimeoutSeconds = limits::runLimits.fetchTimeoutSeconds;
  // A page longer than the parser reads is refused while it comes, not once it is all here.
  options.maxBodyBytes = html::maxDocumentBytes;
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
    metrics::AddFetchFailure(metrics::FetchStage::building);
    return utils::Error("error while building request: " + parsed.error().message);
  }
  if (cli == nullptr || red == nullptr) {
    metrics::AddFetchFailure(metrics::FetchStage::sending);
    return utils::Error("error while sending request: the page fetcher is not initialised");
  }
  // Whatever goes wrong with Redis, the request still goes out, with the default User-Agent.
  std::string agent = red->Text({"SRANDMEMBER", "agents"});
  if (agent.empty()) {
    agent = defaultUserAgent;
  }
  utils::Result<http::Response, http::Failure> answer = fetch(url, agent);
  if (!answer) {
    const http::Failure& failure = answer.error();
    // Only a body that could not be read is the response's fault; the rest is the sending's.
    if (failure.stage == http::FailureStage::readingBody) {
      metrics::AddFetchFailure(metrics::FetchStage::parsing);
      return utils::Error("error while parsing response: " + failure.message);
    }
    metrics::AddFetchFailure(metrics::FetchStage::sending);
    return utils::Error("error while sending request: " + failure.message);
  }
  // Any status is a page: a 404 or 500 body is parsed like a 200 one. The body is already in
  // memory, so there is no stream left to close.
  metrics::Add(metrics::Counter::pagesFetched);
  utils::Result<html::Document> page = html::Document::Parse(answer->body);
  if (!page) {
    metrics::AddFetchFailure(metrics::FetchStage::parsing);
    return utils::Error("error while parsing response: " + page.error().message);
  }
  return page;
}

}  // namespace requests
