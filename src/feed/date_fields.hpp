#pragma once

#include "utils/ascii.hpp"
#include "utils/datetime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The pieces that both shapes of a feed date are read with: digits, the clock, the zone, and the
// fields that make the time. Inside the feed reader only.
namespace feed {

struct Zone {
  std::int32_t offsetSeconds = 0;
  std::string name;
};

struct DateFields {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t nanos = 0;
  Zone zone;
};

// Reads exactly n digits at pos.
inline std::optional<int> readDigits(std::string_view s, std::size_t& pos, std::size_t n) {
  if (pos + n > s.size()) {
    return std::nullopt;
  }
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!utils::ascii::IsDigit(s[pos + i])) {
      return std::nullopt;
    }
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  return v;
}

// "15:04", "15:04:05", "15:04:05.999" starting at pos; one-digit hours are accepted.
bool readClock(std::string_view s, std::size_t& pos, DateFields& f);

// A zone written after the time: a numeric offset, a name, or a name of UTC followed by an offset
// ("GMT+0200"), which then wins and leaves no name.
std::optional<Zone> readZone(std::string_view s);

// The offset of a zone abbreviation in upper case, absent for one we do not take.
std::optional<std::int32_t> zoneOffsetMinutes(std::string_view upperName);

// The time the fields give, absent when they are out of range.
std::optional<utils::DateTime> buildDate(const DateFields& f);

// ISO 8601 with a four-digit year, trimmed.
std::optional<utils::DateTime> parseIsoDate(std::string_view s);

// The RFC 822 family and its relatives, trimmed.
std::optional<utils::DateTime> parseWordDate(std::string_view text);

}  // namespace feed
