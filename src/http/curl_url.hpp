#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// curl's URL handles and the texts that it hands out, for the files of this folder.
namespace http {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A copy of a text that curl allocated, which is freed; empty for none.
inline std::string takeCurlString(char* s) {
  std::string out = s != nullptr ? s : "";
  curl_free(s);
  return out;
}

}  // namespace http
