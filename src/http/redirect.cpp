/*
 * Judges redirect statuses and builds the Referer of the request that follows. refererFor compares
 * the two schemes through schemeOf first, and only then has libcurl parse, strip and reassemble
 * the address.
 */
#include "http/redirect.hpp"

#include "http/curl_url.hpp"
#include "utils/ascii.hpp"

#include <curl/curl.h>

#include <string_view>

namespace http {

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string schemeOf(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos) {
    return "";
  }
  return utils::ascii::Lowered(std::string_view(url).substr(0, colon));
}

std::optional<std::string> refererFor(const std::string& from, const std::string& to) {
  if (schemeOf(from) == "https" && schemeOf(to) == "http") {
    return std::nullopt;
  }
  UrlHandle u(curl_url());
  // As the previous request went out, dot segments included.
  if (curl_url_set(u.get(), CURLUPART_URL, from.c_str(),
                   CURLU_ALLOW_SPACE | CURLU_URLENCODE | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return takeCurlString(out);
}

}  // namespace http
