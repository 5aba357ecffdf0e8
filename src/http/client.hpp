#pragma once

#include "utils/result.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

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

// The moment by which a fetch gives up, on the steady clock.
using Deadline = std::chrono::steady_clock::time_point;

struct Response {
  long status = 0;
  std::string statusText;   // code and reason phrase as sent, "404 Not Found"
  std::string body;         // decoded
  std::string url;          // the address that gave this answer, after the redirects
  std::string contentType;  // the Content-Type header as sent, empty when there was none
};

// Where a fetch stopped, so that a caller can tell a request that never reached the site from
// one that was answered.
enum class FailureStage {
  building,        // the URL cannot be used, or no transfer can be set up: nothing was tried
  refused,         // a request that this client will not send: a User-Agent with a control character
  connecting,      // the site was not reached: proxy, SOCKS, TCP, TLS or the connect limit
  noResponse,      // the request went out and not one byte of an answer came back (a reset, a close,
                   // or silence until the fetch limit)
  readingHeaders,  // an answer began, and its header block could not be read to its end, or is
                   // larger than the client reads ("response header too large")
  readingBody,     // the header block ended, and the body could not be read or is too large
  bodyCut,         // the header block ended, and the connection closed before the body's announced
                   // end (its Content-Length, or its last chunk) came
  redirect,        // an answer was a redirect that is not followed: its Location, its scheme, one too many
  outOfTime,       // the fetch limit passed before the next request of a redirect chain could go
};

struct Failure {
  FailureStage stage = FailureStage::building;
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
  // and https only (such a status whose Location is missing, empty or blank is the answer
  // itself), with a Referer except from https to http, no cookies, gzip asked for and undone (a
  // coding other than gzip and deflate leaves the body as it came). The path goes out as url
  // writes it, dot segments included; a Location is resolved as browsers do. A User-Agent
  // holding a control character other than tab is refused before anything is sent. The fetch
  // gives up totalTimeoutSeconds after the call.
  utils::Result<Response, Failure> Get(const std::string& url, const std::string& userAgent) const;
  // The same with a limit of the caller's, for a fetch that is one try of several.
  utils::Result<Response, Failure> Get(const std::string& url, const std::string& userAgent,
                                       Deadline deadline) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Once per process, before any thread starts.
void GlobalInit();

}  // namespace http
