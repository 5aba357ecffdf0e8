#include "log/logger.hpp"
#include "match/pages.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

namespace match {
namespace {

constexpr auto weekdayNames = std::to_array<std::string_view>(
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
static_assert(weekdayNames.size() == 7);
constexpr auto monthNames =
    std::to_array<std::string_view>({"January", "February", "March", "April", "May", "June", "July", "August",
                                     "September", "October", "November", "December"});
static_assert(monthNames.size() == 12);

// A cursor over the text being parsed; a reader that fails leaves a reason for the message.
class Scanner {
 public:
  // Only a view is kept, so the text must outlive the scanner and whatever Rest returns.
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }

  // The index of the name that the text starts with, letter case aside.
  template <std::size_t N>
  std::optional<std::size_t> Name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view n = names[i];
      if (utils::ascii::StartsWithIgnoringCase(rest_, n)) {
        rest_.remove_prefix(n.size());
        return i;
      }
    }
    return std::nullopt;
  }

  // At least one ASCII space; no other white space counts.
  bool Spaces() {
    if (rest_.empty() || rest_[0] != ' ') {
      return false;
    }
    while (!rest_.empty() && rest_[0] == ' ') {
      rest_.remove_prefix(1);
    }
    return true;
  }

  // From minDigits to maxDigits ASCII digits, and no further digit after them.
  std::optional<int> Number(std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    int value = 0;
    while (n < rest_.size() && n < maxDigits && utils::ascii::IsDigit(rest_[n])) {
      value = value * 10 + (rest_[n] - '0');
      ++n;
    }
    if (n < minDigits || (n < rest_.size() && utils::ascii::IsDigit(rest_[n]))) {
      return std::nullopt;
    }
    rest_.remove_prefix(n);
    return value;
  }

  bool Literal(char c) {
    if (rest_.empty() || rest_[0] != c) {
      return false;
    }
    rest_.remove_prefix(1);
    return true;
  }

 private:
  std::string_view rest_;
};

utils::Error parseFailure(std::string_view text, std::string_view layout, std::string_view why) {
  return utils::Error(
      fmt::format("cannot read \"{}\" as \"{}\": {}", logging::OneLine(text), layout, logging::OneLine(why)));
}

}  // namespace

utils::Result<utils::DateTime> ParseDateRow(std::string_view text) {
  static constexpr std::string_view layout = "<Weekday> <DD> <Month> <YYYY>";
  const auto fail = [&](std::string_view why) { return parseFailure(text, layout, why); };
  Scanner s(text);
  if (!s.Name(weekdayNames)) {
    return fail("no weekday name at the start");
  }
  if (!s.Spaces()) {
    return fail("no space after the weekday");
  }
  const std::optional<int> day = s.Number(2, 2);
  if (!day) {
    return fail("the day is not two digits");
  }
  if (!s.Spaces()) {
    return fail("no space after the day");
  }
  const std::optional<std::size_t> month = s.Name(monthNames);
  if (!month) {
    return fail("no month name after the day");
  }
  if (!s.Spaces()) {
    return fail("no space after the month");
  }
  const std::optional<int> year = s.Number(4, 4);
  if (!year) {
    return fail("the year is not four digits");
  }
  if (!s.AtEnd()) {
    return fail(fmt::format("unexpected \"{}\" after the year", s.Rest()));
  }
  const int monthNumber = static_cast<int>(*month) + 1;
  if (!utils::IsValidDate(*year, monthNumber, *day)) {
    return fail("no such day in that month");
  }
  return utils::DateTime{utils::FromCivil(utils::CivilTime{*year, monthNumber, *day, 0, 0, 0}, 0), 0, 0,
                         "UTC"};
}

namespace {

// A kick-off as the page writes it: the wall time, read as if it were UTC, and the zone's name.
struct WallTime {
  std::int64_t seconds = 0;
  std::string_view abbreviation;
};

utils::Result<WallTime> readWallTime(std::string_view text) {
  static constexpr std::string_view layout = "YYYY-MM-DD H:MM ZONE";
  const auto fail = [&](std::string_view why) { return parseFailure(text, layout, why); };
  Scanner s(text);
  const std::optional<int> year = s.Number(4, 4);
  const std::optional<int> month = year && s.Literal('-') ? s.Number(2, 2) : std::nullopt;
  const std::optional<int> day = month && s.Literal('-') ? s.Number(2, 2) : std::nullopt;
  if (!day) {
    return fail("the date is not YYYY-MM-DD");
  }
  if (!utils::IsValidDate(*year, *month, *day)) {
    return fail("no such day in that month");
  }
  if (!s.Spaces()) {
    return fail("no space after the date");
  }
  const std::optional<int> hour = s.Number(1, 2);
  if (!hour || *hour > 23) {
    return fail("the hour is not 0 to 23");
  }
  if (!s.Literal(':')) {
    return fail("no \":\" after the hour");
  }
  const std::optional<int> minute = s.Number(2, 2);
  if (!minute || *minute > 59) {
    return fail("the minute is not two digits from 00 to 59");
  }
  if (!s.Spaces()) {
    return fail("no space after the time");
  }
  const std::string_view abbreviation = s.Rest();
  if (abbreviation.size() < 3 || abbreviation.size() > 5 ||
      abbreviation.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos) {
    return fail(fmt::format("\"{}\" is no time zone abbreviation", abbreviation));
  }
  return WallTime{utils::FromCivil(utils::CivilTime{*year, *month, *day, *hour, *minute, 0}, 0),
                  abbreviation};
}

// The offset that the local zone gives the name at that wall time: the period of that name in
// effect at the instant that the wall time denotes under its own offset, else the first period of
// that name; absent when the zone has no period of that name.
std::optional<std::int32_t> offsetOfName(const tz::Zone& local, const WallTime& wall) {
  for (const tz::Period& p : local.Periods()) {
    if (p.abbreviation != wall.abbreviation) {
      continue;
    }
    const tz::Period inEffect = local.PeriodAt(wall.seconds - p.offsetSeconds);
    if (inEffect.abbreviation == wall.abbreviation) {
      return inEffect.offsetSeconds;
    }
  }
  for (const tz::Period& p : local.Periods()) {
    if (p.abbreviation == wall.abbreviation) {
      return p.offsetSeconds;
    }
  }
  return std::nullopt;
}

}  // namespace

utils::Result<utils::DateTime> ParseStartText(std::string_view text, const tz::Zone& local) {
  const utils::Result<WallTime> wall = readWallTime(text);
  if (!wall) {
    return wall.error();
  }
  const std::optional<std::int32_t> offset = offsetOfName(local, *wall);
  if (!offset) {
    // A name the local zone does not know reads as UTC, under that name.
    return utils::DateTime{wall->seconds, 0, 0, std::string(wall->abbreviation)};
  }
  const std::int64_t instant = wall->seconds - *offset;
  const tz::Period at = local.PeriodAt(instant);
  return utils::DateTime{instant, 0, at.offsetSeconds, at.abbreviation};
}

}  // namespace match
