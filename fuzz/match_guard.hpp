#pragma once

#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "match/pages.hpp"
#include "utils/text.hpp"

#include <string>
#include <string_view>
#include <vector>

// The schedule pages stop the program by design on some inputs: a week option or a match-day
// label whose number the decimal conversion refuses, and a date row that does not parse, each
// end the process with a fatal line. A target cannot survive that, and stubbing the fatal line
// away would test another program, so the targets pass such pages over. These checks follow the
// page-reading code step for step; they are the only knowledge of it that the targets hold.
namespace fuzz {

inline std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    s.remove_prefix(at + 1);
  }
}

// A week option "/.../<year>-<week>/...": its year and week go through the decimal conversion.
inline bool WeekOptionStops(std::string_view value) {
  const std::vector<std::string_view> fields = SplitAt(value, '/');
  if (fields.size() < 4) {
    return false;
  }
  const std::vector<std::string_view> yearWeek = SplitAt(fields[3], '-');
  if (yearWeek.size() < 2) {
    // A number alone is passed over; anything else fails the conversion of the year.
    std::string_view digits = yearWeek[0];
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      digits.remove_prefix(1);
    }
    return digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos;
  }
  return !FitsInt64(yearWeek[0]) || !FitsInt64(yearWeek[1]);
}

// A match-day label converts the run of digits before "e"; only a run too long for 64 bits fails.
inline bool RoundLabelStops(std::string_view label) {
  for (std::size_t i = 0; i < label.size();) {
    if (label[i] < '0' || label[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < label.size() && label[i] >= '0' && label[i] <= '9') {
      ++i;
    }
    if (i < label.size() && label[i] == 'e' && !FitsInt64(label.substr(start, i - start))) {
      return true;
    }
  }
  return false;
}

inline bool SchedulePageStops(const html::Document& page) {
  static const html::Selector options(".fDate option");
  static const html::Selector rounds("#results-match-nav .rounds-dropdown__round");
  for (const html::Element& option : page.FindAll(options)) {
    if (const std::optional<std::string> value = option.Attr("value"); value && WeekOptionStops(*value)) {
      return true;
    }
  }
  for (const html::Element& round : page.FindAll(rounds)) {
    if (RoundLabelStops(round.Attr("data-label").value_or(""))) {
      return true;
    }
  }
  return false;
}

// A row with exactly one header cell is a date row, and its date must parse.
inline bool FixtureTableStops(const html::Document& page) {
  static const html::Selector rows("#livescore tr");
  static const html::Selector header("th");
  for (const html::Element& row : page.FindAll(rows)) {
    const std::vector<html::Element> headers = row.FindAll(header);
    if (headers.size() == 1 && !match::parseDateRow(utils::EnglishDateString(headers.front().Text()))) {
      return true;
    }
  }
  return false;
}

}  // namespace fuzz
