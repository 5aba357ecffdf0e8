#pragma once

#include <optional>
#include <string>

// The redirect rules of the client, apart from the transfer itself.
namespace http {

// 301, 302, 303, 307 and 308: the statuses that are followed.
bool isRedirect(long status);

// The lower-cased scheme of an absolute URL, empty when it has none.
std::string schemeOf(const std::string& url);

// The Referer that the request to `to` carries after a redirect from `from`: `from` without its
// fragment and user info, or none from an https address to an http one.
std::optional<std::string> refererFor(const std::string& from, const std::string& to);

}  // namespace http
