/*
 * Parses a POSIX time zone text such as "CET-1CEST,M3.5.0,M10.5.0/3" and tells whether standard or
 * summer time holds at a Unix instant. PosixRule::Parse drives one Reader from left to right, so
 * its calls must follow the order of the text. PeriodAt has InstantIn turn both change days into
 * UTC instants and compares. Offsets are read west-positive and stored east-positive, so Parse
 * flips their sign.
 */
#include "tz/posix_rule.hpp"

#include "utils/datetime.hpp"

#include <fmt/format.h>

namespace tz {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A cursor over the rule text; each reader consumes what it reads or leaves the cursor alone.
struct Reader {
  std::string_view s;
  std::size_t pos = 0;

  bool Done() const { return pos >= s.size(); }
  // The zero character stands for the end, so Take needs no bounds check of its own.
  char Peek() const { return Done() ? '\0' : s[pos]; }
  bool Take(char c) {
    if (Peek() != c) {
      return false;
    }
    ++pos;
    return true;
  }

  // An abbreviation: three or more letters, or "<" any of letters, digits, "+" and "-" ">".
  std::optional<std::string> Name() {
    const std::size_t begin = pos;
    if (Take('<')) {
      while (!Done() && (isAlpha(Peek()) || isDigit(Peek()) || Peek() == '+' || Peek() == '-')) {
        ++pos;
      }
      // The two brackets come off the count: "<+03>" consumes five characters and names three, the
      // least allowed.
      if (!Take('>') || pos - begin - 2 < 3) {
        pos = begin;
        return std::nullopt;
      }
      return std::string(s.substr(begin + 1, pos - begin - 2));
    }
    while (!Done() && isAlpha(Peek())) {
      ++pos;
    }
    if (pos - begin < 3) {
      pos = begin;
      return std::nullopt;
    }
    return std::string(s.substr(begin, pos - begin));
  }

  // Reads at most four digits, too few to overflow an int. A value above maxValue puts the cursor
  // back, so "13" against 12 consumes nothing.
  std::optional<int> Number(int maxValue) {
    const std::size_t begin = pos;
    int value = 0;
    while (!Done() && isDigit(Peek()) && pos - begin < 4) {
      value = value * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == begin || value > maxValue) {
      pos = begin;
      return std::nullopt;
    }
    return value;
  }

  // [+|-]hh[:mm[:ss]], hours up to maxHours.
  std::optional<std::int32_t> Duration(int maxHours) {
    const std::size_t begin = pos;
    const bool negative = Take('-');
    if (!negative) {
      Take('+');
    }
    auto hours = Number(maxHours);
    if (!hours) {
      pos = begin;
      return std::nullopt;
    }
    std::int32_t seconds = *hours * 3600;
    if (Take(':')) {
      auto minutes = Number(59);
      if (!minutes) {
        pos = begin;
        return std::nullopt;
      }
      seconds += *minutes * 60;
      if (Take(':')) {
        auto secs = Number(59);
        if (!secs) {
          pos = begin;
          return std::nullopt;
        }
        seconds += *secs;
      }
    }
    // The sign covers the whole duration: "-1:30" gives -5400.
    return negative ? -seconds : seconds;
  }

  std::optional<PosixRule::Day> Day() {
    PosixRule::Day d;
    if (Take('M')) {
      auto month = Number(12);
      // Each part is read only after the one before it succeeded, so a present weekday proves that
      // month and week can be dereferenced below.
      auto week = month && Take('.') ? Number(5) : std::nullopt;
      auto weekday = week && Take('.') ? Number(6) : std::nullopt;
      if (!weekday || *month < 1 || *week < 1) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::monthWeekDay;
      d.month = *month;
      d.week = *week;
      d.day = *weekday;
    } else if (Take('J')) {
      auto n = Number(365);
      if (!n || *n < 1) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::julianNoLeap;
      d.day = *n;
    } else {
      auto n = Number(365);
      if (!n) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::zeroBased;
      d.day = *n;
    }
    if (Take('/')) {
      // Times past 24:00 and below 0 are allowed (they move the change to another day).
      auto time = Duration(167);
      if (!time) {
        return std::nullopt;
      }
      d.timeSeconds = *time;
    }
    return d;
  }
};

bool isLeap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a civil date.
std::int64_t epochDay(std::int64_t year, int month, int day) {
  // Midnight UTC is a whole multiple of 86400, so the division is exact before 1970 too.
  return utils::FromCivil(utils::CivilTime{year, month, day, 0, 0, 0}, 0) / 86400;
}

}  // namespace

utils::Result<PosixRule> PosixRule::Parse(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return utils::Error(fmt::format("invalid time zone rule \"{}\": {}", text, why));
  };
  Reader r{text};
  PosixRule rule;
  auto stdName = r.Name();
  if (!stdName) {
    return fail("no standard time name");
  }
  // POSIX offsets count west of UTC, so "CET-1" is one hour east.
  auto stdOffset = r.Duration(24);
  if (!stdOffset) {
    return fail("no standard time offset");
  }
  rule.standard_ = Period{-*stdOffset, false, *stdName};
  if (r.Done()) {
    return rule;
  }
  auto dstName = r.Name();
  if (!dstName) {
    return fail("unexpected text after the standard time");
  }
  // Without an offset of its own, summer time is one hour east of standard: "CET-1CEST" gives
  // -3600 - 3600 = -7200, stored as +7200.
  std::int32_t dstOffset = *stdOffset - 3600;
  if (r.Peek() != ',' && !r.Done()) {
    auto offset = r.Duration(24);
    if (!offset) {
      return fail("bad summer time offset");
    }
    dstOffset = *offset;
  }
  rule.summer_ = Period{-dstOffset, true, *dstName};
  if (r.Done()) {
    // No rule given: the changes that tzcode assumes (second Sunday of March, first of November).
    rule.start_ = Day{Day::Kind::monthWeekDay, 0, 2, 3, 2 * 3600};
    rule.end_ = Day{Day::Kind::monthWeekDay, 0, 1, 11, 2 * 3600};
    return rule;
  }
  auto start = r.Take(',') ? r.Day() : std::nullopt;
  auto end = start && r.Take(',') ? r.Day() : std::nullopt;
  if (!end) {
    return fail("bad summer time rule");
  }
  if (!r.Done()) {
    return fail("unexpected text after the rule");
  }
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

std::int64_t PosixRule::InstantIn(std::int64_t year, const Day& d, std::int32_t offsetBefore) const {
  std::int64_t day = 0;
  switch (d.kind) {
    case Day::Kind::julianNoLeap:
      // This numbering skips 29 February, so days from 60 on shift by one in a leap year and J60
      // is always 1 March.
      day = epochDay(year, 1, 1) + d.day - 1 + (isLeap(year) && d.day >= 60 ? 1 : 0);
      break;
    case Day::Kind::zeroBased:
      day = epochDay(year, 1, 1) + d.day;
      break;
    case Day::Kind::monthWeekDay: {
      const std::int64_t first = epochDay(year, d.month, 1);
      // 1970-01-01 was a Thursday (weekday 4).
      const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);
      // Finds the first wanted weekday, then adds whole weeks. Week 5 means the last one, so the
      // loop steps back when the month is shorter: for M3.5.0 in 2021, 1 March is a Monday, giving
      // 1 + 6 + 28 = 35, then 28 March.
      int dayOfMonth = 1 + (d.day - firstWeekday + 7) % 7 + (d.week - 1) * 7;
      while (dayOfMonth > daysInMonth(year, d.month)) {
        dayOfMonth -= 7;
      }
      day = first + dayOfMonth - 1;
      break;
    }
  }
  // The change time is wall time in the offset that holds just before it, and subtracting that
  // offset gives UTC: 02:00 at +3600 is 01:00 UTC.
  return day * 86400 + d.timeSeconds - offsetBefore;
}

// The start instant already belongs to summer and the end instant no longer does. If both
// coincide, the second branch below gives summer all year.
Period PosixRule::PeriodAt(std::int64_t unixSeconds) const {
  if (!summer_) {
    return standard_;
  }
  const std::int64_t year = utils::ToCivil(unixSeconds, standard_.offsetSeconds).year;
  // Summer starts on a standard-time clock and ends on a summer-time clock, hence the two
  // different offsets.
  const std::int64_t start = InstantIn(year, start_, standard_.offsetSeconds);
  const std::int64_t end = InstantIn(year, end_, summer_->offsetSeconds);
  // Southern zones have their summer across the new year: the start comes after the end.
  const bool inSummer = start < end ? (unixSeconds >= start && unixSeconds < end)
                                    : !(unixSeconds >= end && unixSeconds < start);
  return inSummer ? *summer_ : standard_;
}

}  // namespace tz
