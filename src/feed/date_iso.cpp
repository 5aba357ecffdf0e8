// ISO 8601 dates with a four-digit year: "2006-01-02T15:04:05.999+01:00", "2006-01-02 15:04:05",
// "2006-01-02", and the same with "/" between the date's parts.
#include "feed/date_fields.hpp"
#include "utils/ascii.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace feed {

// ISO 8601 with a four-digit year: a date alone, or a date and a time with "T" or a blank
// between, with or without fractional seconds and zone (none means UTC).
std::optional<utils::DateTime> parseIsoDate(std::string_view s) {
  DateFields f;
  std::size_t pos = 0;
  const std::optional<int> year = readDigits(s, pos, 4);
  if (!year || pos >= s.size() || (s[pos] != '-' && s[pos] != '/')) {
    return std::nullopt;
  }
  const char sep = s[pos++];
  const std::optional<int> month = readDigits(s, pos, 2);
  if (!month || pos >= s.size() || s[pos] != sep) {
    return std::nullopt;
  }
  ++pos;
  const std::optional<int> day = readDigits(s, pos, 2);
  if (!day) {
    return std::nullopt;
  }
  f.year = *year;
  f.month = *month;
  f.day = *day;
  if (pos == s.size()) {
    return buildDate(f);
  }
  if (s[pos] != 'T' && s[pos] != 't' && !utils::ascii::IsCSpace(s[pos])) {
    return std::nullopt;
  }
  ++pos;
  while (pos < s.size() && utils::ascii::IsCSpace(s[pos])) {
    ++pos;
  }
  if (!readClock(s, pos, f)) {
    return std::nullopt;
  }
  while (pos < s.size() && utils::ascii::IsCSpace(s[pos])) {
    ++pos;
  }
  if (pos < s.size()) {
    std::optional<Zone> zone = readZone(s.substr(pos));
    if (!zone) {
      return std::nullopt;
    }
    f.zone = std::move(*zone);
  }
  return buildDate(f);
}

}  // namespace feed
