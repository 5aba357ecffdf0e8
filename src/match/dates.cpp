/*
 * Turns the date texts of schedule pages into DateTime values. Both parsers walk the text with a
 * Scanner, whose readers consume from the front, and return an error at the first part that does
 * not fit. A date row gives midnight UTC; fixtureRow formats that day back to digits, adds a
 * kick-off time and a zone abbreviation, and hands the result to parseStartText, which finds the
 * instant through the periods of the local zone.
 */
#include "match/pages.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

namespace match {
namespace {

constexpr std::array<std::string_view, 7> weekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                          "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> monthNames = {"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};

// Touches only A to Z, whatever the locale: 'A' (65) becomes 'a' (97), and bytes of multi-byte
// characters pass through unchanged.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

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
    // The first match in array order wins, which is unambiguous as long as no name in the array is
    // a prefix of another. A match may end inside a longer word: "Mondays" yields Monday and
    // leaves "s", which the caller's Spaces then refuses.
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view n = names[i];
      if (rest_.size() < n.size()) {
        continue;
      }
      bool same = true;
      for (std::size_t k = 0; k < n.size() && same; ++k) {
        same = lowerAscii(rest_[k]) == lowerAscii(n[k]);
      }
      if (same) {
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
    while (n < rest_.size() && n < maxDigits && rest_[n] >= '0' && rest_[n] <= '9') {
      value = value * 10 + (rest_[n] - '0');
      ++n;
    }
    // With limits 2 and 2, "7" is too short and "123" stops after "12" with a digit still ahead;
    // both fail and consume nothing. The callers ask for at most four digits, so the value cannot
    // overflow an int.
    if (n < minDigits || (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9')) {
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

// Page text in a message, with control characters escaped so that it stays on one log line.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// The reason is escaped as well, because it can quote the unread rest of the page text.
utils::Error parseFailure(std::string_view text, std::string_view layout, std::string_view why) {
  return utils::Error(
      fmt::format("cannot read \"{}\" as \"{}\": {}", printable(text), layout, printable(why)));
}

}  // namespace

utils::Result<utils::DateTime> parseDateRow(std::string_view text) {
  static constexpr std::string_view layout = "<Weekday> <DD> <Month> <YYYY>";
  const auto fail = [&](std::string_view why) { return parseFailure(text, layout, why); };
  Scanner s(text);
  // The index is not kept: the weekday has to be a known name but is not compared with the date.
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
  // Name counts from 0, so October is found at 9 and becomes month 10.
  const int monthNumber = static_cast<int>(*month) + 1;
  if (!utils::IsValidDate(*year, monthNumber, *day)) {
    return fail("no such day in that month");
  }
  // The offset must be 0 here, because fixtureRow reads the day back from these seconds with
  // offset 0.
  return utils::DateTime{utils::FromCivil(utils::CivilTime{*year, monthNumber, *day, 0, 0, 0}, 0), 0, 0,
                         "UTC"};
}

utils::Result<utils::DateTime> parseStartText(std::string_view text, const tz::Zone& local) {
  static constexpr std::string_view layout = "YYYY-MM-DD H:MM ZONE";
  const auto fail = [&](std::string_view why) { return parseFailure(text, layout, why); };
  Scanner s(text);
  const std::optional<int> year = s.Number(4, 4);
  // Each part is read only if the one before it succeeded, so a day that is present proves that
  // year and month are too, and one check covers all three.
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
  // One or two digits are accepted, so "9:05" and "09:05" read alike, while 24 is refused.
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
  // Everything left counts as the abbreviation, so trailing text or a trailing space fails here
  // too.
  const std::string_view abbreviation = s.Rest();
  if (abbreviation.size() < 3 || abbreviation.size() > 5 ||
      abbreviation.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos) {
    return fail(fmt::format("\"{}\" is no time zone abbreviation", abbreviation));
  }

  // The wall time is first counted as if it were UTC; subtracting a zone's offset later gives the
  // real instant.
  const std::int64_t wall = utils::FromCivil(utils::CivilTime{*year, *month, *day, *hour, *minute, 0}, 0);
  // The local zone's periods of that name: the one in effect at the instant that the wall time
  // denotes under its own offset, else the first of them.
  std::optional<std::int32_t> offset;
  for (const tz::Period& p : local.Periods()) {
    if (p.abbreviation != abbreviation) {
      continue;
    }
    // One abbreviation can belong to several periods with different offsets, so a candidate counts
    // only if the instant it leads to falls in a period of the same name.
    const tz::Period inEffect = local.PeriodAt(wall - p.offsetSeconds);
    if (inEffect.abbreviation == abbreviation) {
      offset = inEffect.offsetSeconds;
      break;
    }
  }
  // Reached when the name exists but is not in effect on that date, such as CEST in January.
  if (!offset) {
    for (const tz::Period& p : local.Periods()) {
      if (p.abbreviation == abbreviation) {
        offset = p.offsetSeconds;
        break;
      }
    }
  }
  if (!offset) {
    // A name the local zone does not know reads as UTC, under that name.
    return utils::DateTime{wall, 0, 0, std::string(abbreviation)};
  }
  const std::int64_t instant = wall - *offset;
  // The result carries the period in effect at the instant, not the one written. In a zone that
  // alternates CET and CEST, "2019-01-12 20:45 CEST" is 18:45 UTC and comes back as CET with
  // offset 3600, which is 19:45 local.
  const tz::Period at = local.PeriodAt(instant);
  return utils::DateTime{instant, 0, at.offsetSeconds, at.abbreviation};
}

}  // namespace match
