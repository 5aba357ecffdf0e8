#pragma once

#include "utils/result.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

// A thin layer over libcurl: GET with our own redirect rules, for the proxied page fetcher and the
// direct feed reader alike.
namespace http {

struct Options {
  std::string proxy;                // "socks5h://127.0.0.1:9050", or empty for a direct connection
  long connectTimeoutSeconds = 30;  // reaching the site: proxy, CONNECT and TLS
  long totalTimeoutSeconds = 120;   // the whole fetch, redirects included
  int maxRequests = 10;             // a fetch sends at most this many requests
  std::size_t maxBodyBytes = std::size_t{64} << 20;  // decoded body cap
};

struct Response {
  long status = 0;
  std::string statusText;  // code and reason phrase as sent, "404 Not Found"
  std::string body;        // decoded
};

enum class FailureStage {
  building,     // the URL cannot be used
  sending,      // no response: connect, proxy, TLS, redirects, a refused header value
  readingBody,  // the response started but its body could not be read
};

struct Failure {
  FailureStage stage = FailureStage::sending;
  std::string message;
};

// Safe for many threads at once; idle connections are kept per thread and reused.
class Client {
 public:
  explicit Client(Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One GET of url with this User-Agent, following 301, 302, 303, 307 and 308 redirects to http
  // and https only, with a Referer except from https to http, no cookies, gzip asked for.
  // A User-Agent holding a control character other than tab is refused as a sending failure.
  std::variant<Response, Failure> Get(const std::string& url, const std::string& userAgent) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Once per process, before any thread starts.
void GlobalInit();

}  // namespace http
