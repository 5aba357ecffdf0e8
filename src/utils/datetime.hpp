#pragma once

#include <cstdint>
#include <string>

namespace utils {

// An instant together with the zone in which it was read: the zone's name (may be empty) and
// its offset east of UTC in seconds.
struct DateTime {
  std::int64_t unixSeconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nanoseconds = 0;  // 0 to 999,999,999
  std::int32_t offsetSeconds = 0;
  std::string zoneName;

  bool operator==(const DateTime&) const = default;
};

// The civil date and time of an instant shifted by an offset (proleptic Gregorian calendar).
struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

CivilTime ToCivil(std::int64_t unixSeconds, std::int32_t offsetSeconds);
// Seconds since the epoch of a civil time read at an offset; fields are not checked.
std::int64_t FromCivil(const CivilTime& civil, std::int32_t offsetSeconds);
bool IsValidDate(std::int64_t year, int month, int day);

// "2006-01-02 15:04:05.999999+01:00": the wall time at the instant's own offset, as PostgreSQL
// reads a timestamp with time zone (microseconds, written only when not zero).
std::string PostgresTimestamp(const DateTime& t);

}  // namespace utils
