#pragma once

#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tz {

// A local time type: the offset east of UTC, whether it is summer time, and its abbreviation.
struct Period {
  std::int32_t offsetSeconds = 0;
  bool isDst = false;
  std::string abbreviation{};

  bool operator==(const Period&) const = default;
};

// The rule of a POSIX TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3": a standard period and, when
// the zone has summer time, the summer period with the days and times that start and end it.
class PosixRule {
 public:
  // Reads a TZ text (the footer of a TZif file); fails on anything that is not such a rule.
  static utils::Result<PosixRule> Parse(std::string_view text);

  // The period in effect at the instant.
  Period PeriodAt(std::int64_t unixSeconds) const;

  const Period& Standard() const { return standard_; }
  const std::optional<Period>& Summer() const { return summer_; }

  // When a rule day falls: Jn (1 to 365, 29 February never counted), n (0 to 365, counted) or
  // Mm.w.d (day d of week w of month m, week 5 the last), at a time of day in local time.
  struct Day {
    enum class Kind { julianNoLeap, zeroBased, monthWeekDay };
    Kind kind = Kind::monthWeekDay;
    int day = 0;
    int week = 0;
    int month = 0;
    std::int32_t timeSeconds = 2 * 3600;
  };

 private:
  // The instant at which the rule day falls in the year, with the offset in effect before it.
  std::int64_t InstantIn(std::int64_t year, const Day& day, std::int32_t offsetBefore) const;

  Period standard_;
  std::optional<Period> summer_;
  Day start_;
  Day end_;
};

}  // namespace tz
