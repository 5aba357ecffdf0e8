#include "requests/fetcher.hpp"

#include "http/client.hpp"
#include "limits/limits.hpp"
#include "log/logger.hpp"
#include "metrics/counters.hpp"
#include "requests/outage_watch.hpp"
#include "requests/redis_pool.hpp"
#include "settings.hpp"
#include "url/url.hpp"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace requests {
namespace {

// "…" is U+2026 (E2 80 A6), sent as those three bytes.
constexpr const char* defaultUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64\xE2\x80\xA6) Gecko/20100101 Firefox/68.0";

// What every page fetch goes through: the HTTP client that reaches the sites through the proxy,
// and the Redis client of the User-Agent set.
struct PageClients {
  PageClients(const http::Options& options, std::string redisHost, int redisPort)
      : proxied(options), agents(std::move(redisHost), redisPort) {}

  http::Client proxied;
  RedisPool agents;
};

// Made by init on the main thread before any worker starts, and made afresh only by a second
// init, which only a test makes, with no fetch running. They go when the process returns from
// main, after every worker has ended; a fatal line ends the process without destroying them, so
// a worker still fetching then never sees them go.
std::optional<PageClients> pageClients;

// Page fetches in a row without an answer, on two hosts at least, that make a proxy outage: more
// than a few dead sites give at once between answers of the others, fewer than the fetches that
// fifty workers have under way when the proxy goes.
constexpr int outageFetches = 8;

// Every page fetch of the process, watched for a proxy that answers nothing.
OutageWatch outageWatch(outageFetches);

// Nothing of an answer came back: the proxy, its circuit, the tunnel, TLS or the connection
// failed, or the connect limit passed. The site gave no answer that a new try would contradict.
bool beforeAnyAnswer(http::FailureStage stage) {
  return stage == http::FailureStage::connecting || stage == http::FailureStage::noResponse;
}

// A failure that a new try of the same GET may undo: no answer at all, or a body that the
// connection's end cut short of its announced length (a proxy restarting, a circuit closing).
// A body past the cap or an answer that cannot be read would only come again.
bool worthAnotherTry(http::FailureStage stage) {
  return beforeAnyAnswer(stage) || stage == http::FailureStage::bodyCut;
}

// A failure before anything went out, which tells nothing of the proxy.
bool neverSent(http::FailureStage stage) {
  return stage == http::FailureStage::building || stage == http::FailureStage::refused;
}

// One page fetch: tried again after each pause of the limits while it fails before any byte of
// an answer or with its body cut short, from the first URL even when it failed after a redirect,
// with the same User-Agent.
// The fetch limit bounds every try and pause together, so a retry never holds a worker longer
// than one silent site does; a pause that would end past it is not taken.
utils::Result<http::Response, http::Failure> fetch(const http::Client& proxied, const std::string& url,
                                                   const std::string& agent) {
  using Clock = std::chrono::steady_clock;
  const http::Deadline deadline = Clock::now() + std::chrono::seconds(limits::runLimits.fetchTimeoutSeconds);
  utils::Result<http::Response, http::Failure> answer = proxied.Get(url, agent, deadline);
  for (long pause : limits::runLimits.fetchRetryPausesMilliseconds) {
    if (answer || !worthAnotherTry(answer.error().stage)) {
      break;
    }
    const Clock::time_point resume = Clock::now() + std::chrono::milliseconds(pause);
    if (resume >= deadline) {
      break;
    }
    std::this_thread::sleep_until(resume);
    metrics::Add(metrics::Counter::pageFetchRetries);
    answer = proxied.Get(url, agent, deadline);
  }
  return answer;
}

}  // namespace

utils::Status Start() {
  utils::Result<url::Url> proxy = url::Parse(settings::torAddr);
  if (!proxy) {
    return utils::Error(
        fmt::format("error while parsing torAddr {} : {}", settings::torAddr, proxy.error().message));
  }
  if (proxy->scheme != "socks5") {
    return utils::Error(
        fmt::format("error while creating dialer : proxy: unknown scheme: {}", proxy->scheme));
  }
  if (proxy->Hostname().empty() || proxy->Port().empty()) {
    return utils::Error(
        fmt::format("error while creating dialer : proxy: missing address in {}", settings::torAddr));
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
  options.maxBodyBytes = maxPageBodyBytes;
  // Only a test starts up twice; the old clients and their connections go first.
  pageClients.emplace(options, settings::redisHost, settings::redisPort);

  std::string pong = pageClients->agents.Text({"PING"});
  if (pong != "PONG") {
    return utils::Error(fmt::format("unexpected response from redis PING conmmand : {}", pong));
  }
  return utils::Status();
}

void init() {
  if (utils::Status started = Start(); !started) {
    logging::Fatal(started.error().message);
  }
}

utils::Result<Page> GetPageFromURL(const std::string& url) {
  utils::Result<url::Url> parsed = url::Parse(url);
  if (!parsed) {
    metrics::AddFetchFailure(metrics::FetchStage::building);
    return utils::Error("error while building request: " + parsed.error().message);
  }
  if (!pageClients) {
    metrics::AddFetchFailure(metrics::FetchStage::sending);
    return utils::Error("error while sending request: the page fetcher is not initialised");
  }
  // Whatever goes wrong with Redis, the request still goes out, with the default User-Agent.
  std::string agent = pageClients->agents.Text({"SRANDMEMBER", "agents"});
  if (agent.empty()) {
    agent = defaultUserAgent;
  }
  outageWatch.Started();
  utils::Result<http::Response, http::Failure> answer = fetch(pageClients->proxied, url, agent);
  if (!answer) {
    const http::Failure& failure = answer.error();
    // Only a body that could not be read is the response's fault; the rest is the sending's.
    if (failure.stage == http::FailureStage::readingBody || failure.stage == http::FailureStage::bodyCut) {
      outageWatch.Answered();
      metrics::AddFetchFailure(metrics::FetchStage::parsing);
      return utils::Error("error while parsing response: " + failure.message);
    }
    metrics::AddFetchFailure(metrics::FetchStage::sending);
    utils::Error error("error while sending request: " + failure.message);
    if (neverSent(failure.stage)) {
      outageWatch.Ended();
    } else if (beforeAnyAnswer(failure.stage)) {
      // The caller learns of the failure once it is known not to be the proxy's outage; in an
      // outage it learns of that from ProxyOutage.
      outageWatch.Unanswered(parsed->host, error.message);
    } else {
      outageWatch.Answered();
    }
    return error;
  }
  outageWatch.Answered();
  // Any status is a page: a 404 or 500 body is parsed like a 200 one. The body is already in
  // memory, so there is no stream left to close.
  metrics::Add(metrics::Counter::pagesFetched);
  // Under the site that was asked for, whatever host a redirect ended on.
  metrics::AddResponse(metrics::SiteOf(parsed->host), answer->status);
  utils::Result<html::Document> document = html::Document::Parse(answer->body);
  if (!document) {
    metrics::AddFetchFailure(metrics::FetchStage::parsing);
    return utils::Error("error while parsing response: " + document.error().message);
  }
  return Page{answer->status, std::move(document).value()};
}

utils::Result<html::Document> GetDocumentFromURL(const std::string& url) {
  utils::Result<Page> page = GetPageFromURL(url);
  if (!page) {
    return std::move(page).error();
  }
  return std::move(page->document);
}

std::optional<std::string> ProxyOutage() {
  const std::optional<Outage> outage = outageWatch.Taken();
  if (!outage) {
    return std::nullopt;
  }
  return fmt::format(
      "error while fetching pages through the proxy {} : no answer to {} fetches in a row on {} hosts, the "
      "last "
      ": {}",
      settings::torAddr, outage->fetches, outage->hosts, outage->lastError);
}

}  // namespace requests
