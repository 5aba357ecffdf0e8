#pragma once

#include <array>

// The time limits of a run. Their values are not compiled into the modules that read them: each
// program links the one limits library it is built with, the build's settings for the program
// itself, a few seconds for the test copy that waits for them to pass.
namespace limits {

struct RunLimits {
  long connectTimeoutSeconds;          // reaching a site: proxy, CONNECT and TLS
  long fetchTimeoutSeconds;            // one whole page or feed fetch, redirects included
  long databaseConnectTimeoutSeconds;  // opening one database connection, not its statements
  // The pauses before the second and the third try of a page fetch that failed before any byte
  // of an answer came; there are as many retries as pauses.
  std::array<long, 2> fetchRetryPausesMilliseconds;
};

extern const RunLimits runLimits;

}  // namespace limits
