// Published times as feeds write them. Two shapes cover nearly every feed: ISO 8601 starting with
// a four-digit year (date_iso.cpp) and the RFC 822 family read as a bag of tokens (date_words.cpp).
#include "feed/date_fields.hpp"
#include "feed/feed.hpp"
#include "utils/ascii.hpp"

#include <optional>
#include <string_view>

namespace feed {

std::optional<utils::DateTime> ParseDate(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && utils::ascii::IsCSpace(text[b])) {
    ++b;
  }
  while (e > b && utils::ascii::IsCSpace(text[e - 1])) {
    --e;
  }
  const std::string_view s = text.substr(b, e - b);
  // A date text is short; anything long is not one and is not worth scanning.
  if (s.empty() || s.size() > 128) {
    return std::nullopt;
  }
  const auto digit = [&](std::size_t i) { return utils::ascii::IsDigit(s[i]); };
  if (s.size() >= 5 && digit(0) && digit(1) && digit(2) && digit(3) && (s[4] == '-' || s[4] == '/')) {
    return parseIsoDate(s);
  }
  return parseWordDate(s);
}

}  // namespace feed
