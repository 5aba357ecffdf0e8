/*
 * Turns the pieces of a date text into fields, and the fields into a time. Both date parsers share
 * one DateFields: readClock fills its clock part and moves the caller's position, readZone must
 * then account for all the text that is left, and buildDate comes last, since only it checks the
 * ranges of date and clock. A piece that cannot be read gives an absent value or false, and the
 * parsers then give up the whole date.
 */
#include "feed/date_fields.hpp"

#include "utils/ascii.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feed {
namespace {

// Offsets here are in minutes east of UTC, while Zone holds seconds, so readZone multiplies by 60:
// NST, -210, becomes -12600.
struct ZoneName {
  std::string_view name;
  std::int32_t offsetMinutes;
};

// Only abbreviations with one accepted meaning; an unknown zone makes the date unreadable rather
// than silently hours off. CST and the other US names take their RFC 822 meaning.
constexpr ZoneName zoneNames[] = {
    {"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"ZULU", 0},    {"WET", 0},     {"WEST", 60},
    {"BST", 60},   {"CET", 60},   {"CEST", 120}, {"MET", 60},   {"MEST", 120},  {"MEZ", 60},    {"MESZ", 120},
    {"EET", 120},  {"EEST", 180}, {"MSK", 180},  {"EST", -300}, {"EDT", -240},  {"CST", -360},  {"CDT", -300},
    {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"AKDT", -480}, {"HST", -600},
    {"AST", -240}, {"ADT", -180}, {"NST", -210}, {"NDT", -150}, {"JST", 540},   {"KST", 540},   {"HKT", 480},
    {"SGT", 480},  {"AWST", 480}, {"ACST", 570}, {"ACDT", 630}, {"AEST", 600},  {"AEDT", 660},  {"NZST", 720},
    {"NZDT", 780}, {"CAT", 120},
};

// "123456" after a decimal point: nanoseconds from the first nine digits, the rest ignored.
std::int32_t fraction(std::string_view s, std::size_t& pos) {
  std::int32_t nanos = 0;
  int count = 0;
  while (pos < s.size() && utils::ascii::IsDigit(s[pos])) {
    // Digits past the ninth are still stepped over, so that pos ends at the zone; nine digits also
    // keep nanos within 32 bits.
    if (count < 9) {
      nanos = nanos * 10 + (s[pos] - '0');
      ++count;
    }
    ++pos;
  }
  // Scales a short fraction up to nanoseconds: "999" has three digits, so six more rounds give
  // 999000000.
  for (; count < 9; ++count) {
    nanos *= 10;
  }
  return nanos;
}

// "+0200", "+02:00", "+02", "+2", "-0530" (the sign included); absent for anything else.
std::optional<std::int32_t> numericOffset(std::string_view s) {
  if (s.size() < 2 || (s[0] != '+' && s[0] != '-')) {
    return std::nullopt;
  }
  std::size_t pos = 1;
  // "+2" alone is seen after a zone name ("GMT+2"); otherwise hours take two digits.
  const std::optional<int> hours = readDigits(s, pos, s.size() == 2 ? 1 : 2);
  if (!hours) {
    return std::nullopt;
  }
  int minutes = 0;
  if (pos < s.size()) {
    if (s[pos] == ':') {
      ++pos;
    }
    const std::optional<int> m = readDigits(s, pos, 2);
    // Nothing may follow the minutes, and they take two digits: "+200" reads as hour 20 with a
    // lone "0" and is refused.
    if (!m || pos != s.size()) {
      return std::nullopt;
    }
    minutes = *m;
  }
  if (*hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  // In seconds: "-0530" gives (5 * 60 + 30) * 60 = 19800, returned as -19800.
  const std::int32_t total = (*hours * 60 + minutes) * 60;
  return s[0] == '-' ? -total : total;
}

}  // namespace

// The match is exact, so callers upper-case the name first. The word parser also asks here whether
// a "-" after letters is a sign.
std::optional<std::int32_t> zoneOffsetMinutes(std::string_view upperName) {
  for (const ZoneName& z : zoneNames) {
    if (z.name == upperName) {
      return z.offsetMinutes;
    }
  }
  return std::nullopt;
}

std::optional<Zone> readZone(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  if (s[0] == '+' || s[0] == '-') {
    const std::optional<std::int32_t> off = numericOffset(s);
    if (!off) {
      return std::nullopt;
    }
    return Zone{*off, ""};
  }
  std::size_t letters = 0;
  while (letters < s.size() && utils::ascii::IsLetter(s[letters])) {
    ++letters;
  }
  if (letters == 0) {
    return std::nullopt;
  }
  const std::string name = utils::ascii::Uppered(s.substr(0, letters));
  const std::optional<std::int32_t> minutes = zoneOffsetMinutes(name);
  if (!minutes) {
    return std::nullopt;
  }
  if (letters == s.size()) {
    return Zone{*minutes * 60, name};
  }
  const std::optional<std::int32_t> off = numericOffset(s.substr(letters));
  // Only a name at offset zero may carry an offset: "GMT+0200" gives 7200 seconds, "EST-0500" is
  // refused.
  if (!off || *minutes != 0) {
    return std::nullopt;
  }
  return Zone{*off, ""};
}

std::optional<utils::DateTime> buildDate(const DateFields& f) {
  // Second 60 is let through for leap seconds, but hour 24 is not.
  if (!utils::IsValidDate(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 60) {
    return std::nullopt;
  }
  utils::CivilTime civil;
  civil.year = f.year;
  civil.month = f.month;
  civil.day = f.day;
  civil.hour = f.hour;
  civil.minute = f.minute;
  civil.second = f.second;
  utils::DateTime t;
  t.unixSeconds = utils::FromCivil(civil, f.zone.offsetSeconds);
  t.nanoseconds = f.nanos;
  t.offsetSeconds = f.zone.offsetSeconds;
  t.zoneName = f.zone.name;
  return t;
}

bool readClock(std::string_view s, std::size_t& pos, DateFields& f) {
  std::size_t hourDigits = 0;
  // Counts up to three digits so that "123:00" is refused rather than read as hour 12.
  while (pos + hourDigits < s.size() && utils::ascii::IsDigit(s[pos + hourDigits]) && hourDigits < 3) {
    ++hourDigits;
  }
  if (hourDigits == 0 || hourDigits > 2) {
    return false;
  }
  f.hour = *readDigits(s, pos, hourDigits);
  if (pos >= s.size() || s[pos] != ':') {
    return false;
  }
  ++pos;
  const std::optional<int> minute = readDigits(s, pos, 2);
  if (!minute) {
    return false;
  }
  f.minute = *minute;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    const std::optional<int> second = readDigits(s, pos, 2);
    if (!second) {
      return false;
    }
    f.second = *second;
    // A point or comma with no digit after it stays unread, and readZone then refuses it.
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',') && pos + 1 < s.size() &&
        utils::ascii::IsDigit(s[pos + 1])) {
      ++pos;
      f.nanos = fraction(s, pos);
    }
  }
  // Text may remain after pos; the callers hand it to readZone.
  return true;
}

}  // namespace feed
