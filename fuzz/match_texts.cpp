// The texts of the fixture tables: date rows, start texts in the local zone, round labels.
#include "fuzz_support.hpp"
#include "match/pages.hpp"
#include "schedule_numbers.hpp"
#include "tz/zone.hpp"
#include "utils/datetime.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Starts at Thursday because day 0 of Unix time, 1 January 1970, was one; the index is the day
// number modulo 7.
constexpr std::string_view weekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                         "Monday",   "Tuesday", "Wednesday"};
constexpr std::string_view months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Checks a date row by a round trip: the parsed date is written out with its computed weekday and
// must parse to the same second.
void checkDateRow(std::string_view text) {
  const auto date = match::ParseDateRow(text);
  if (!date) {
    fuzz::Check(!date.error().message.empty(), "a refused date row says why");
    return;
  }
  fuzz::Check(date->unixSeconds % 86400 == 0 && date->offsetSeconds == 0, "a date row gives midnight UTC");
  // Written again in the site's layout, the date reads back the same.
  const utils::CivilTime c = utils::ToCivil(date->unixSeconds, 0);
  // The division is exact, also for dates before 1970, since the check above leaves only whole
  // days.
  const std::int64_t days = date->unixSeconds / 86400;
  // The second modulo keeps the index in range for negative days: day -1 gives -1 + 7 = 6,
  // Wednesday, where a plain remainder would index before the array.
  const std::string again =
      fmt::format("{} {:02} {} {:04}", weekdays[((days % 7) + 7) % 7], c.day, months[c.month - 1], c.year);
  const auto reread = match::ParseDateRow(again);
  fuzz::Check(reread.ok() && reread->unixSeconds == date->unixSeconds, "a date row reads back");
}

void checkStart(std::string_view text, const tz::Zone& zone) {
  const auto start = match::ParseStartText(text, zone);
  if (!start) {
    return;
  }
  fuzz::Check(start->nanoseconds == 0, "a start has no fraction of a second");
  // Tests the zone's content rather than its address, so any zone with a single period at offset 0
  // is held to this. The size test comes first because front() needs an element.
  if (zone.Periods().size() == 1 && zone.Periods().front().offsetSeconds == 0) {
    fuzz::Check(start->unixSeconds % 60 == 0 && start->offsetSeconds == 0, "a start in UTC is on the minute");
  }
  fuzz::Check(!start->zoneName.empty(), "a start names its zone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  checkDateRow(text);
  checkDateRow(utils::EnglishDateString(text));

  // Static, so the zones are read once per process and not for each input.
  static const tz::Zone utc = tz::Zone::Utc();
  static const tz::Zone paris = tz::ReadTz("Europe/Paris").zone;
  checkStart(text, utc);
  checkStart(text, paris);

  const auto day = match::MatchDayOfLabel(text);
  // Exactly one of the two may hold: the label is read, or its number is refused. A label without
  // a match day is a success with an empty value.
  fuzz::Check(day.ok() != fuzz::RoundLabelRefused(text),
              "a match day fails only when it does not fit 64 bits");
  // Two layers are opened here: ok() for the conversion, then *day for whether the label named a
  // match day at all.
  if (day.ok() && *day) {
    fuzz::Check(**day >= 0, "a match day is a run of digits");
    fuzz::Check(text.find('e') != std::string_view::npos, "a match-day label has its e");
  }
  return 0;
}
