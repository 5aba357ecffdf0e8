#include "utils/datetime.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace utils {
namespace {

// Days from 1970-01-01 to a civil date, after Howard Hinnant's days_from_civil.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

}  // namespace

CivilTime ToCivil(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  const std::int64_t local = unixSeconds + offsetSeconds;
  const std::int64_t days = floorDiv(local, 86400);
  const std::int64_t secs = local - days * 86400;
  CivilTime c;
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs % 3600 / 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

std::int64_t FromCivil(const CivilTime& c, std::int32_t offsetSeconds) {
  return daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second -
         offsetSeconds;
}

bool IsValidDate(std::int64_t year, int month, int day) {
  static constexpr int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : daysIn[month - 1];
  return day <= last;
}

std::string PostgresTimestamp(const DateTime& t) {
  const CivilTime c = ToCivil(t.unixSeconds, t.offsetSeconds);
  // PostgreSQL has no year 0: astronomical year 0 is 1 BC, -1 is 2 BC.
  const bool beforeChrist = c.year <= 0;
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", beforeChrist ? 1 - c.year : c.year,
                                c.month, c.day, c.hour, c.minute, c.second);
  if (t.nanoseconds / 1000 != 0) {
    out += fmt::format(".{:06}", t.nanoseconds / 1000);
  }
  const int off = std::abs(t.offsetSeconds);
  out += fmt::format("{}{:02}:{:02}", t.offsetSeconds < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  if (off % 60 != 0) {
    out += fmt::format(":{:02}", off % 60);
  }
  if (beforeChrist) {
    out += " BC";
  }
  return out;
}

}  // namespace utils
