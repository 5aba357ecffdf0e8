#pragma once

#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"

#include <optional>
#include <string>
#include <string_view>

// The numbers of a schedule page that the decimal conversion refuses: a week option's year or
// week, a round label's match day. Such a number fails the page's reading with the conversion's
// error. The texts to convert come from the sites' own readers, so that the targets follow the
// program without a copy of its reading; only the conversion's limits are written here, in
// FitsInt64.
namespace fuzz {

// A week option's year and week go through the decimal conversion, the year first.
inline bool WeekOptionRefused(std::string_view value) {
  const std::optional<sites::WeekTexts> texts = sites::WeekOfOption(value);
  return texts && (!FitsInt64(texts->year) || !FitsInt64(texts->week));
}

// A match-day label's run of digits goes through the decimal conversion.
inline bool RoundLabelRefused(std::string_view label) {
  const std::optional<std::string> digits = sites::MatchDayDigits(label);
  return digits && !FitsInt64(*digits);
}

// Whether one of the page's week options holds a number that the conversion refuses.
inline bool WeeksRefused(const html::Document& page) {
  const sites::ScoreSiteLayout& weeks = sites::ScoreSite();
  for (const html::Element& option : page.FindAll(weeks.weekOption)) {
    const std::optional<std::string> value = option.Attr(weeks.weekPathAttribute);
    if (value && WeekOptionRefused(*value)) {
      return true;
    }
  }
  return false;
}

// Whether one of the page's rounds has a match day that the conversion refuses.
inline bool RoundsRefused(const html::Document& page) {
  const sites::RoundsDropDownLayout& rounds = sites::RoundsDropDown();
  for (const html::Element& round : page.FindAll(rounds.round)) {
    if (RoundLabelRefused(round.Attr(rounds.labelAttribute).value_or(""))) {
      return true;
    }
  }
  return false;
}

}  // namespace fuzz
