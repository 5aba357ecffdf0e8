// Published times as feeds write them. Two shapes cover nearly every feed: ISO 8601 starting with
// a four-digit year ("2006-01-02T15:04:05.999+01:00", "2006-01-02 15:04:05", "2006-01-02") and the
// RFC 822 family read as a bag of tokens (weekday, day, month name, year, time, zone in any of the
// orders that real feeds use: "Mon, 2 Jan 2006 15:04:05 -0700", "Monday, 02-Jan-06 15:04:05 MST",
// "Mon Jan  2 15:04:05 MST 2006", "January 2, 2006 3:04 PM").
#include "feed/feed.hpp"
#include "utils/ascii.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feed {
namespace {

struct ZoneName {
  std::string_view name;
  std::int32_t offsetMinutes;
};

// Only abbreviations with one accepted meaning; an unknown zone makes the date unreadable rather
// than silently hours off. CST and the other US names take their RFC 822 meaning.
constexpr std::array<ZoneName, 44> zoneNames{{
    {"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"ZULU", 0},    {"WET", 0},     {"WEST", 60},
    {"BST", 60},   {"CET", 60},   {"CEST", 120}, {"MET", 60},   {"MEST", 120},  {"MEZ", 60},    {"MESZ", 120},
    {"EET", 120},  {"EEST", 180}, {"MSK", 180},  {"EST", -300}, {"EDT", -240},  {"CST", -360},  {"CDT", -300},
    {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"AKDT", -480}, {"HST", -600},
    {"AST", -240}, {"ADT", -180}, {"NST", -210}, {"NDT", -150}, {"JST", 540},   {"KST", 540},   {"HKT", 480},
    {"SGT", 480},  {"AWST", 480}, {"ACST", 570}, {"ACDT", 630}, {"AEST", 600},  {"AEDT", 660},  {"NZST", 720},
    {"NZDT", 780}, {"CAT", 120},
}};

constexpr std::array<std::string_view, 12> monthNames{"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};
constexpr std::array<std::string_view, 7> weekdayNames{"monday", "tuesday",  "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
std::string uppered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Reads exactly n digits at pos.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t n) {
  if (pos + n > s.size()) {
    return std::nullopt;
  }
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isDigit(s[pos + i])) {
      return std::nullopt;
    }
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  return v;
}

// "123456" after a decimal point: nanoseconds from the first nine digits, the rest ignored.
std::int32_t fraction(std::string_view s, std::size_t& pos) {
  std::int32_t nanos = 0;
  int count = 0;
  while (pos < s.size() && isDigit(s[pos])) {
    if (count < 9) {
      nanos = nanos * 10 + (s[pos] - '0');
      ++count;
    }
    ++pos;
  }
  for (; count < 9; ++count) {
    nanos *= 10;
  }
  return nanos;
}

std::optional<std::int32_t> zoneOffsetMinutes(std::string_view upperName) {
  for (const ZoneName& z : zoneNames) {
    if (z.name == upperName) {
      return z.offsetMinutes;
    }
  }
  return std::nullopt;
}

// "+0200", "+02:00", "+02", "+2", "-0530" (the sign included); absent for anything else.
std::optional<std::int32_t> numericOffset(std::string_view s) {
  if (s.size() < 2 || (s[0] != '+' && s[0] != '-')) {
    return std::nullopt;
  }
  std::size_t pos = 1;
  // "+2" alone is seen after a zone name ("GMT+2"); otherwise hours take two digits.
  const std::optional<int> hours = digits(s, pos, s.size() == 2 ? 1 : 2);
  if (!hours) {
    return std::nullopt;
  }
  int minutes = 0;
  if (pos < s.size()) {
    if (s[pos] == ':') {
      ++pos;
    }
    const std::optional<int> m = digits(s, pos, 2);
    if (!m || pos != s.size()) {
      return std::nullopt;
    }
    minutes = *m;
  }
  if (*hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  const std::int32_t total = (*hours * 60 + minutes) * 60;
  return s[0] == '-' ? -total : total;
}

struct Zone {
  std::int32_t offsetSeconds = 0;
  std::string name;
};

// A zone written after the time: a numeric offset, a name, or a name of UTC followed by an offset
// ("GMT+0200"), which then wins and leaves no name.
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
  while (letters < s.size() && isAlpha(s[letters])) {
    ++letters;
  }
  if (letters == 0) {
    return std::nullopt;
  }
  const std::string name = uppered(s.substr(0, letters));
  const std::optional<std::int32_t> minutes = zoneOffsetMinutes(name);
  if (!minutes) {
    return std::nullopt;
  }
  if (letters == s.size()) {
    return Zone{*minutes * 60, name};
  }
  const std::optional<std::int32_t> off = numericOffset(s.substr(letters));
  if (!off || *minutes != 0) {
    return std::nullopt;
  }
  return Zone{*off, ""};
}

struct Fields {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t nanos = 0;
  Zone zone;
};

std::optional<utils::DateTime> build(const Fields& f) {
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

// "15:04", "15:04:05", "15:04:05.999" starting at pos; one-digit hours are accepted.
bool readClock(std::string_view s, std::size_t& pos, Fields& f) {
  std::size_t hourDigits = 0;
  while (pos + hourDigits < s.size() && isDigit(s[pos + hourDigits]) && hourDigits < 3) {
    ++hourDigits;
  }
  if (hourDigits == 0 || hourDigits > 2) {
    return false;
  }
  f.hour = *digits(s, pos, hourDigits);
  if (pos >= s.size() || s[pos] != ':') {
    return false;
  }
  ++pos;
  const std::optional<int> minute = digits(s, pos, 2);
  if (!minute) {
    return false;
  }
  f.minute = *minute;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    const std::optional<int> second = digits(s, pos, 2);
    if (!second) {
      return false;
    }
    f.second = *second;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',') && pos + 1 < s.size() && isDigit(s[pos + 1])) {
      ++pos;
      f.nanos = fraction(s, pos);
    }
  }
  return true;
}

// ISO 8601 with a four-digit year: a date alone, or a date and a time with "T" or a blank
// between, with or without fractional seconds and zone (none means UTC).
std::optional<utils::DateTime> parseIso(std::string_view s) {
  Fields f;
  std::size_t pos = 0;
  const std::optional<int> year = digits(s, pos, 4);
  if (!year || pos >= s.size() || (s[pos] != '-' && s[pos] != '/')) {
    return std::nullopt;
  }
  const char sep = s[pos++];
  const std::optional<int> month = digits(s, pos, 2);
  if (!month || pos >= s.size() || s[pos] != sep) {
    return std::nullopt;
  }
  ++pos;
  const std::optional<int> day = digits(s, pos, 2);
  if (!day) {
    return std::nullopt;
  }
  f.year = *year;
  f.month = *month;
  f.day = *day;
  if (pos == s.size()) {
    return build(f);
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
  return build(f);
}

int indexOfName(std::string_view word, const auto& names, std::size_t minPrefix) {
  const std::string w = utils::ascii::Lowered(word);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view full = names[i];
    // The full name, its three-letter form, and forms in between such as "Sept" or "Thurs".
    if (w.size() >= minPrefix && w.size() <= full.size() && full.substr(0, w.size()) == w) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Splits the text at blanks and commas; "02-Jan-06" becomes three tokens, a "(comment)" is
// dropped, "3:04PM" becomes the clock and the meridiem. A "-" stays a sign before digits unless it
// follows a word that is not a zone name ("Jan-06" splits, "GMT-05:00" does not).
std::optional<std::string> normalised(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t tokenStart = 0;  // where the current token starts in out
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      if (depth < 0) {
        return std::nullopt;
      }
      out += ' ';
      tokenStart = out.size();
      continue;
    }
    if (depth > 0) {
      continue;
    }
    const char prev = out.size() > tokenStart ? out.back() : ' ';
    const char next = i + 1 < s.size() ? s[i + 1] : ' ';
    bool split = c == ',' || utils::ascii::IsCSpace(c);
    if (c == '-' && isAlpha(prev)) {
      split = !(isDigit(next) && zoneOffsetMinutes(uppered(std::string_view(out).substr(tokenStart))));
    } else if (c == '-' && isDigit(prev) && isAlpha(next)) {
      split = true;
    } else if (isAlpha(c) && isDigit(prev) && out.find(':', tokenStart) != std::string::npos) {
      out += ' ';
      tokenStart = out.size();
    }
    if (split) {
      out += ' ';
      tokenStart = out.size();
    } else {
      out += c;
    }
  }
  if (depth != 0) {
    return std::nullopt;
  }
  return out;
}

// The RFC 822 family, read token by token.
std::optional<utils::DateTime> parseWords(std::string_view text) {
  const std::optional<std::string> norm = normalised(text);
  if (!norm) {
    return std::nullopt;
  }
  Fields f;
  bool haveMonth = false;
  bool haveClock = false;
  bool haveZone = false;
  int meridiem = 0;  // 1 AM, 2 PM
  std::array<std::string_view, 2> numbers;
  std::size_t numberCount = 0;
  const std::string_view s = *norm;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(s.find(' ', pos), s.size());
    const std::string_view tok = s.substr(pos, end - pos);
    pos = end;
    if (tok.find(':') != std::string_view::npos && isDigit(tok[0])) {
      std::size_t p = 0;
      if (haveClock || !readClock(tok, p, f)) {
        return std::nullopt;
      }
      haveClock = true;
      if (p < tok.size()) {  // "15:04:05Z", "15:04:05+0200"
        std::optional<Zone> zone = readZone(tok.substr(p));
        if (!zone || haveZone) {
          return std::nullopt;
        }
        f.zone = std::move(*zone);
        haveZone = true;
      }
      continue;
    }
    if (isDigit(tok[0])) {
      if (numberCount == numbers.size()) {
        return std::nullopt;
      }
      // "2nd", "21st": ordinal suffixes are ignored.
      std::size_t n = 0;
      while (n < tok.size() && isDigit(tok[n])) {
        ++n;
      }
      const std::string suffix = utils::ascii::Lowered(tok.substr(n));
      if (!suffix.empty() && suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") {
        return std::nullopt;
      }
      numbers[numberCount++] = tok.substr(0, n);
      continue;
    }
    if (tok[0] == '+' || tok[0] == '-') {
      std::optional<Zone> zone = readZone(tok);
      if (!zone || !haveClock) {
        return std::nullopt;
      }
      // "GMT +0200": the offset replaces the zero of the name.
      if (haveZone && f.zone.offsetSeconds != 0) {
        return std::nullopt;
      }
      f.zone = std::move(*zone);
      haveZone = true;
      continue;
    }
    if (!isAlpha(tok[0])) {
      return std::nullopt;
    }
    const std::string low = utils::ascii::Lowered(tok);
    if (low == "am" || low == "pm") {
      if (!haveClock || meridiem != 0) {
        return std::nullopt;
      }
      meridiem = low == "am" ? 1 : 2;
      continue;
    }
    if (low == "at" || low == "the" || low == "of") {
      continue;
    }
    const std::string_view word = tok.back() == '.' ? tok.substr(0, tok.size() - 1) : tok;
    if (!haveMonth) {
      const int m = indexOfName(word, monthNames, 3);
      if (m >= 0) {
        f.month = m + 1;
        haveMonth = true;
        continue;
      }
    }
    if (!haveClock && indexOfName(word, weekdayNames, 3) >= 0) {
      continue;
    }
    if (haveClock && !haveZone) {
      std::optional<Zone> zone = readZone(tok);
      if (zone) {
        f.zone = std::move(*zone);
        haveZone = true;
        continue;
      }
    }
    return std::nullopt;
  }
  if (!haveMonth || numberCount != 2) {
    return std::nullopt;
  }
  // Day and year: a number of three or more digits is the year; otherwise the first is the day.
  std::string_view dayText = numbers[0];
  std::string_view yearText = numbers[1];
  if (numbers[0].size() > 2) {
    std::swap(dayText, yearText);
  }
  if (dayText.size() > 2 || (yearText.size() != 2 && yearText.size() != 4)) {
    return std::nullopt;
  }
  std::size_t p = 0;
  f.day = *digits(dayText, p, dayText.size());
  p = 0;
  f.year = *digits(yearText, p, yearText.size());
  if (yearText.size() == 2) {
    f.year += f.year < 50 ? 2000 : 1900;  // RFC 2822's reading of two-digit years
  }
  if (meridiem != 0) {
    if (f.hour < 1 || f.hour > 12) {
      return std::nullopt;
    }
    f.hour = f.hour % 12 + (meridiem == 2 ? 12 : 0);
  }
  return build(f);
}

}  // namespace

std::optional<utils::DateTime> ParseDate(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && utils::ascii::IsCSpace(text[b])) {
    ++b;
  }
  while (e > b && utils::ascii::IsCSpace(text[e - 1])) {
    --e;
  }
  const std::string_view s = text.substr(b, e - b);
  // A date text is short; anything long is not one and is not worth scanning.
  if (s.empty() || s.size() > 128) {
    return std::nullopt;
  }
  if (s.size() >= 5 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) &&
      (s[4] == '-' || s[4] == '/')) {
    return parseIso(s);
  }
  return parseWords(s);
}

}  // namespace feed
