// Dates in words, the RFC 822 family read as a bag of tokens: weekday, day, month name, year,
// time and zone in any of the orders that real feeds use ("Mon, 2 Jan 2006 15:04:05 -0700",
// "Monday, 02-Jan-06 15:04:05 MST", "Mon Jan  2 15:04:05 MST 2006", "January 2, 2006 3:04 PM"),
// with English or French names ("lun., 15 janv. 2024 10:00:00 +0100", "samedi 1er juin 2024").
#include "feed/date_fields.hpp"
#include "utils/ascii.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace feed {
namespace {

struct NamedNumber {
  std::string_view name;
  int number;
};

// English and French names, the French ones without their accents (words are folded before they
// are looked up).
constexpr NamedNumber monthNames[] = {
    {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
    {"july", 7},    {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
    {"janvier", 1}, {"fevrier", 2},  {"mars", 3},      {"avril", 4},    {"mai", 5},       {"juin", 6},
    {"juillet", 7}, {"aout", 8},     {"septembre", 9}, {"octobre", 10}, {"novembre", 11}, {"decembre", 12},
};
constexpr NamedNumber weekdayNames[] = {
    {"monday", 1},   {"tuesday", 2},  {"wednesday", 3}, {"thursday", 4}, {"friday", 5},
    {"saturday", 6}, {"sunday", 7},   {"lundi", 1},     {"mardi", 2},    {"mercredi", 3},
    {"jeudi", 4},    {"vendredi", 5}, {"samedi", 6},    {"dimanche", 7},
};

// The words that may stand between the parts of a date: "June 3rd, 2024 at 9:15 AM",
// "le samedi 1er juin 2024 à 21:00".
constexpr auto fillerWords = std::to_array<std::string_view>({"at", "the", "of", "le", "a"});

// The ASCII letter of each code point from U+00C0 to U+00FF, "*" where there is none (Æ, ×, ß).
constexpr std::string_view latin1Letters = "aaaaaa*ceeeeiiii*nooooo*ouuuuy**aaaaaa*ceeeeiiii*nooooo*ouuuuy*y";

// Lower case without accents, so that "Févr", "FÉVR" and "fevr" are one word. Other bytes stay as
// they are and so name nothing.
std::string folded(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c == 0xC3 && i + 1 < word.size()) {
      const auto next = static_cast<unsigned char>(word[i + 1]);
      if (next >= 0x80 && next <= 0xBF && latin1Letters[next - 0x80] != '*') {
        out += latin1Letters[next - 0x80];
        ++i;
        continue;
      }
    }
    out += utils::ascii::Lower(word[i]);
  }
  return out;
}

// The number that a folded word names: a whole name, its three-letter form or any form in between
// ("sept", "thurs", "janv", "juil"). A form that names two different numbers names none: "jui" is
// juin or juillet.
int numberNamed(std::string_view word, const auto& names) {
  if (word.size() < 3) {
    return 0;
  }
  int found = 0;
  for (const NamedNumber& n : names) {
    if (n.name.substr(0, word.size()) == word) {
      if (found != 0 && found != n.number) {
        return 0;
      }
      found = n.number;
    }
  }
  return found;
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
    if (c == '-' && utils::ascii::IsLetter(prev)) {
      split = !(utils::ascii::IsDigit(next) &&
                zoneOffsetMinutes(utils::ascii::Uppered(std::string_view(out).substr(tokenStart))));
    } else if (c == '-' && utils::ascii::IsDigit(prev) && utils::ascii::IsLetter(next)) {
      split = true;
    } else if (utils::ascii::IsLetter(c) && utils::ascii::IsDigit(prev) &&
               out.find(':', tokenStart) != std::string::npos) {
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

// The tokens of one date, taken in order into its fields; a token that cannot stand where it is
// makes the whole text unreadable.
class WordDate {
 public:
  bool Take(std::string_view tok) {
    if (tok.find(':') != std::string_view::npos && utils::ascii::IsDigit(tok[0])) {
      return TakeClock(tok);
    }
    if (utils::ascii::IsDigit(tok[0])) {
      return TakeNumber(tok);
    }
    if (tok[0] == '+' || tok[0] == '-') {
      return TakeOffset(tok);
    }
    // Letters, among them the accented ones of French words ("août").
    return (utils::ascii::IsLetter(tok[0]) || static_cast<unsigned char>(tok[0]) >= 0x80) && TakeWord(tok);
  }

  std::optional<utils::DateTime> Finish() {
    if (!haveMonth_ || numberCount_ != 2 || !SetDayAndYear()) {
      return std::nullopt;
    }
    if (meridiem_ != 0) {
      if (f_.hour < 1 || f_.hour > 12) {
        return std::nullopt;
      }
      f_.hour = f_.hour % 12 + (meridiem_ == 2 ? 12 : 0);
    }
    return buildDate(f_);
  }

 private:
  bool TakeClock(std::string_view tok) {
    std::size_t p = 0;
    if (haveClock_ || !readClock(tok, p, f_)) {
      return false;
    }
    haveClock_ = true;
    if (p == tok.size()) {
      return true;
    }
    // "15:04:05Z", "15:04:05+0200"
    std::optional<Zone> zone = readZone(tok.substr(p));
    if (!zone || haveZone_) {
      return false;
    }
    SetZone(std::move(*zone));
    return true;
  }

  // "2nd", "21st", "1er": ordinal suffixes are ignored.
  bool TakeNumber(std::string_view tok) {
    if (numberCount_ == numbers_.size()) {
      return false;
    }
    std::size_t n = 0;
    while (n < tok.size() && utils::ascii::IsDigit(tok[n])) {
      ++n;
    }
    const std::string suffix = utils::ascii::Lowered(tok.substr(n));
    if (!suffix.empty() && suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th" &&
        suffix != "er") {
      return false;
    }
    numbers_[numberCount_++] = tok.substr(0, n);
    return true;
  }

  bool TakeOffset(std::string_view tok) {
    std::optional<Zone> zone = readZone(tok);
    if (!zone || !haveClock_) {
      return false;
    }
    // "GMT +0200": the offset replaces the zero of the name.
    if (haveZone_ && f_.zone.offsetSeconds != 0) {
      return false;
    }
    SetZone(std::move(*zone));
    return true;
  }

  bool TakeWord(std::string_view tok) {
    const std::string low = utils::ascii::Lowered(tok);
    if (low == "am" || low == "pm") {
      if (!haveClock_ || meridiem_ != 0) {
        return false;
      }
      meridiem_ = low == "am" ? 1 : 2;
      return true;
    }
    const std::string word = folded(tok.back() == '.' ? tok.substr(0, tok.size() - 1) : tok);
    if (std::find(fillerWords.begin(), fillerWords.end(), word) != fillerWords.end()) {
      return true;
    }
    const int month = numberNamed(word, monthNames);
    const int weekday = numberNamed(word, weekdayNames);
    if (month != 0 && !haveMonth_) {
      f_.month = month;
      haveMonth_ = true;
      // "mar" first is March in English and mardi in French: a month named later decides.
      monthMayBeWeekday_ = weekday != 0 && numberCount_ == 0 && !haveClock_;
      return true;
    }
    if (month != 0 && monthMayBeWeekday_) {
      f_.month = month;  // "mar., 12 mars 2024": the first word was the day of the week
      monthMayBeWeekday_ = false;
      return true;
    }
    if (weekday != 0 && !haveClock_) {
      return true;
    }
    if (haveClock_ && !haveZone_) {
      if (std::optional<Zone> zone = readZone(tok)) {
        SetZone(std::move(*zone));
        return true;
      }
    }
    return false;
  }

  void SetZone(Zone zone) {
    f_.zone = std::move(zone);
    haveZone_ = true;
  }

  // Day and year: a number of three or more digits is the year; otherwise the first is the day.
  bool SetDayAndYear() {
    std::string_view dayText = numbers_[0];
    std::string_view yearText = numbers_[1];
    if (numbers_[0].size() > 2) {
      std::swap(dayText, yearText);
    }
    if (dayText.size() > 2 || (yearText.size() != 2 && yearText.size() != 4)) {
      return false;
    }
    std::size_t p = 0;
    f_.day = *readDigits(dayText, p, dayText.size());
    p = 0;
    f_.year = *readDigits(yearText, p, yearText.size());
    if (yearText.size() == 2) {
      f_.year += f_.year < 50 ? 2000 : 1900;  // RFC 2822's reading of two-digit years
    }
    return true;
  }

  DateFields f_;
  bool haveMonth_ = false;
  bool monthMayBeWeekday_ = false;
  bool haveClock_ = false;
  bool haveZone_ = false;
  int meridiem_ = 0;  // 1 AM, 2 PM
  std::array<std::string_view, 2> numbers_;
  std::size_t numberCount_ = 0;
};

}  // namespace

std::optional<utils::DateTime> parseWordDate(std::string_view text) {
  const std::optional<std::string> norm = normalised(text);
  if (!norm) {
    return std::nullopt;
  }
  WordDate date;
  const std::string_view s = *norm;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(s.find(' ', pos), s.size());
    if (!date.Take(s.substr(pos, end - pos))) {
      return std::nullopt;
    }
    pos = end;
  }
  return date.Finish();
}

}  // namespace feed
