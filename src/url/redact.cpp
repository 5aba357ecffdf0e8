#include "url/url.hpp"

#include <string>
#include <string_view>

namespace url {
namespace {

// A byte that can stand in the authority of a URL as it is written in a text: anything but the
// delimiters that end it ("/", "?", "#", and "\" as browsers read it) and the quotes and brackets
// that messages put around a URL. Blanks and controls stay inside: a client that allows a blank
// sends a password that holds one, and a password is hidden even in a URL that nobody can fetch.
bool inAuthority(char c) {
  return std::string_view("/?#\\\"<>`").find(c) == std::string_view::npos;
}

}  // namespace

std::string Redacted(std::string_view text) {
  constexpr std::string_view separator = "://";
  constexpr std::string_view hidden = "***";
  std::string out;
  std::size_t copied = 0;  // text before this index is in out already
  std::size_t from = 0;
  for (std::size_t found = text.find(separator); found != std::string_view::npos;
       found = text.find(separator, from)) {
    const std::size_t start = found + separator.size();
    std::size_t end = start;
    while (end < text.size() && inAuthority(text[end])) {
      ++end;
    }
    from = end;
    const std::string_view authority = text.substr(start, end - start);
    // The user information ends at the last "@": a password may hold an "@" of its own.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
      continue;
    }
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    out.append(text.substr(copied, start + colon + 1 - copied));
    out.append(hidden);
    copied = start + at;
  }
  if (copied == 0) {
    return std::string(text);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace url
