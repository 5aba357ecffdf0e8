#include "tz/posix_rule.hpp"

#include "utils/ascii.hpp"
#include "utils/datetime.hpp"

#include <fmt/format.h>

namespace tz {
namespace {

// A cursor over the rule text; each reader consumes what it reads or leaves the cursor alone.
struct Reader {
  std::string_view s;
  std::size_t pos = 0;

  bool done() const { return pos >= s.size(); }
  char peek() const { return done() ? '\0' : s[pos]; }
  bool take(char c) {
    if (peek() != c) {
      return false;
    }
    ++pos;
    return true;
  }

  // An abbreviation: three or more letters, or "<" any of letters, digits, "+" and "-" ">".
  std::optional<std::string> name() {
    const std::size_t begin = pos;
    if (take('<')) {
      while (!done() && (utils::ascii::IsLetter(peek()) || utils::ascii::IsDigit(peek()) || peek() == '+' ||
                         peek() == '-')) {
        ++pos;
      }
      if (!take('>') || pos - begin - 2 < 3) {
        pos = begin;
        return std::nullopt;
      }
      return std::string(s.substr(begin + 1, pos - begin - 2));
    }
    while (!done() && utils::ascii::IsLetter(peek())) {
      ++pos;
    }
    if (pos - begin < 3) {
      pos = begin;
      return std::nullopt;
    }
    return std::string(s.substr(begin, pos - begin));
  }

  std::optional<int> number(int maxValue) {
    const std::size_t begin = pos;
    int value = 0;
    while (!done() && utils::ascii::IsDigit(peek()) && pos - begin < 4) {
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
  std::optional<std::int32_t> duration(int maxHours) {
    const std::size_t begin = pos;
    const bool negative = take('-');
    if (!negative) {
      take('+');
    }
    auto hours = number(maxHours);
    if (!hours) {
      pos = begin;
      return std::nullopt;
    }
    std::int32_t seconds = *hours * 3600;
    if (take(':')) {
      auto minutes = number(59);
      if (!minutes) {
        pos = begin;
        return std::nullopt;
      }
      seconds += *minutes * 60;
      if (take(':')) {
        auto secs = number(59);
        if (!secs) {
          pos = begin;
          return std::nullopt;
        }
        seconds += *secs;
      }
    }
    return negative ? -seconds : seconds;
  }

  std::optional<PosixRule::Day> day() {
    PosixRule::Day d;
    if (take('M')) {
      auto month = number(12);
      auto week = month && take('.') ? number(5) : std::nullopt;
      auto weekday = week && take('.') ? number(6) : std::nullopt;
      if (!weekday || *month < 1 || *week < 1) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::monthWeekDay;
      d.month = *month;
      d.week = *week;
      d.day = *weekday;
    } else if (take('J')) {
      auto n = number(365);
      if (!n || *n < 1) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::julianNoLeap;
      d.day = *n;
    } else {
      auto n = number(365);
      if (!n) {
        return std::nullopt;
      }
      d.kind = PosixRule::Day::Kind::zeroBased;
      d.day = *n;
    }
    if (take('/')) {
      // Times past 24:00 and below 0 are allowed (they move the change to another day).
      auto time = duration(167);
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
  return utils::FromCivil(utils::CivilTime{year, month, day, 0, 0, 0}, 0) / 86400;
}

}  // namespace

utils::Result<PosixRule> PosixRule::Parse(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return utils::Error(fmt::format("invalid time zone rule \"{}\": {}", text, why));
  };
  Reader r{text};
  PosixRule rule;
  auto stdName = r.name();
  if (!stdName) {
    return fail("no standard time name");
  }
  // POSIX offsets count west of UTC, so "CET-1" is one hour east.
  auto stdOffset = r.duration(24);
  if (!stdOffset) {
    return fail("no standard time offset");
  }
  rule.standard_ = Period{-*stdOffset, false, *stdName};
  if (r.done()) {
    return rule;
  }
  auto dstName = r.name();
  if (!dstName) {
    return fail("unexpected text after the standard time");
  }
  std::int32_t dstOffset = *stdOffset - 3600;
  if (r.peek() != ',' && !r.done()) {
    auto offset = r.duration(24);
    if (!offset) {
      return fail("bad summer time offset");
    }
    dstOffset = *offset;
  }
  rule.summer_ = Period{-dstOffset, true, *dstName};
  if (r.done()) {
    // No rule given: the changes that tzcode assumes (second Sunday of March, first of November).
    rule.start_ = Day{Day::Kind::monthWeekDay, 0, 2, 3, 2 * 3600};
    rule.end_ = Day{Day::Kind::monthWeekDay, 0, 1, 11, 2 * 3600};
    return rule;
  }
  auto start = r.take(',') ? r.day() : std::nullopt;
  auto end = start && r.take(',') ? r.day() : std::nullopt;
  if (!end) {
    return fail("bad summer time rule");
  }
  if (!r.done()) {
    return fail("unexpected text after the rule");
  }
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

std::int64_t PosixRule::instantIn(std::int64_t year, const Day& d, std::int32_t offsetBefore) const {
  std::int64_t day = 0;
  switch (d.kind) {
    case Day::Kind::julianNoLeap:
      day = epochDay(year, 1, 1) + d.day - 1 + (isLeap(year) && d.day >= 60 ? 1 : 0);
      break;
    case Day::Kind::zeroBased:
      day = epochDay(year, 1, 1) + d.day;
      break;
    case Day::Kind::monthWeekDay: {
      const std::int64_t first = epochDay(year, d.month, 1);
      // 1970-01-01 was a Thursday (weekday 4).
      const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);
      int dayOfMonth = 1 + (d.day - firstWeekday + 7) % 7 + (d.week - 1) * 7;
      while (dayOfMonth > daysInMonth(year, d.month)) {
        dayOfMonth -= 7;
      }
      day = first + dayOfMonth - 1;
      break;
    }
  }
  return day * 86400 + d.timeSeconds - offsetBefore;
}

Period PosixRule::PeriodAt(std::int64_t unixSeconds) const {
  if (!summer_) {
    return standard_;
  }
  const std::int64_t year = utils::ToCivil(unixSeconds, standard_.offsetSeconds).year;
  const std::int64_t start = instantIn(year, start_, standard_.offsetSeconds);
  const std::int64_t end = instantIn(year, end_, summer_->offsetSeconds);
  // Southern zones have their summer across the new year: the start comes after the end.
  const bool inSummer = start < end ? (unixSeconds >= start && unixSeconds < end)
                                    : !(unixSeconds >= end && unixSeconds < start);
  return inSummer ? *summer_ : standard_;
}

}  // namespace tz
