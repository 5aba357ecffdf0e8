#pragma once

#include "html/document.hpp"
#include "utils/result.hpp"

#include <cstddef>
#include <optional>
#include <string>

// The page fetcher: every scraped page goes through the local SOCKS5 proxy with a User-Agent
// drawn from the Redis set "agents".
namespace requests {

// The longest page body that the fetcher reads: the longest document the parser reads, so that
// a longer page is refused while it comes, not once it is all here.
inline constexpr std::size_t maxPageBodyBytes = html::maxDocumentBytes;

// Builds the proxied HTTP client and the Redis client and checks Redis with PING; on failure
// writes the fatal line and ends the process.
void init();
// The same without the fatal line: gives the error that init would write.
utils::Status Start();

// Fetches url through the proxy and parses the body as HTML. Any status code is a success; a
// fetch that fails before any byte of an answer came, or whose body the connection's end cuts
// short of its announced length, is tried twice more, silently, within the fetch limit. A
// failure carries "error while building request: ...", "error while sending request: ..." or
// "error while parsing response: ...". A fetch that got no answer returns only once the fetcher
// knows whether the proxy is out (see ProxyOutage): while other fetches are under way that may
// still get one.
utils::Result<html::Document> GetDocumentFromURL(const std::string& url);

// A fetched page: the status code of the answer that gave it, after the redirects, and its
// document.
struct Page {
  long status = 0;
  html::Document document;
};
// GetDocumentFromURL with the status code kept, for a caller that reports it.
utils::Result<Page> GetPageFromURL(const std::string& url);

// Set once the page fetches of this process have failed without any answer, one after another
// on several sites, as they do when the proxy is down or has no circuit: the fatal line that a job
// ends with, naming the proxy and the last error. A job checks it before it records a failed page
// as the failure of its league or article.
std::optional<std::string> ProxyOutage();

}  // namespace requests
