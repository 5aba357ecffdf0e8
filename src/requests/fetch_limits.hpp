#pragma once

// Limits on one page fetch through the proxy. Their values are not compiled into the fetcher:
// each program links the one limits library it is built with, the build's settings for the
// program itself, a few seconds for the test copy that waits for them to pass.
namespace requests {

struct FetchLimits {
  long connectTimeoutSeconds;  // reaching the site: proxy, CONNECT and TLS
  long fetchTimeoutSeconds;    // one whole fetch, redirects included
};

extern const FetchLimits fetchLimits;

}  // namespace requests
