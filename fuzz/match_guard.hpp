#pragma once

#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"

#include <optional>
#include <string>
#include <string_view>

// The schedule pages stop the program by design on some inputs: a week option or a match-day
// label whose number the decimal conversion refuses ends the process with a fatal line. A target
// cannot survive that, and stubbing the fatal line away would test another program, so the
// targets pass such pages over. The texts to convert come from the sites' own readers, so that
// the guards follow the program without a copy of its reading; only the conversion's limits are
// written here, in FitsInt64. (A date row that does not parse stops the job too; fixture_table
// reads its pages with match::TryMatchesFromPage, which gives that failure back.)
namespace fuzz {

// A week option's year and week go through the decimal conversion, the year first.
inline bool WeekOptionStops(std::string_view value) {
  const std::optional<sites::WeekTexts> texts = sites::WeekOfOption(value);
  return texts && (!FitsInt64(texts->year) || !FitsInt64(texts->week));
}

// A match-day label's run of digits goes through the decimal conversion.
inline bool RoundLabelStops(std::string_view label) {
  const std::optional<std::string> digits = sites::MatchDayDigits(label);
  return digits && !FitsInt64(*digits);
}

inline bool SchedulePageStops(const html::Document& page) {
  const sites::ScoreSiteLayout& weeks = sites::ScoreSite();
  for (const html::Element& option : page.FindAll(weeks.weekOption)) {
    const std::optional<std::string> value = option.Attr(weeks.weekPathAttribute);
    if (value && WeekOptionStops(*value)) {
      return true;
    }
  }
  const sites::RoundsDropDownLayout& rounds = sites::RoundsDropDown();
  for (const html::Element& round : page.FindAll(rounds.round)) {
    if (RoundLabelStops(round.Attr(rounds.labelAttribute).value_or(""))) {
      return true;
    }
  }
  return false;
}

}  // namespace fuzz
