// Published times as feeds write them.
#include "feed/feed.hpp"
#include "fuzz_support.hpp"
#include "utils/datetime.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// RFC 3339 with all nine digits of the fraction.
std::string rfc3339(const utils::DateTime& t) {
  // The civil fields are local to the offset, which is why the offset is written after them.
  const utils::CivilTime c = utils::ToCivil(t.unixSeconds, t.offsetSeconds);
  // The sign is written separately, so the hours and minutes come from the absolute value: -5400
  // gives "-01:30", where signed arithmetic would put a minus into both parts.
  const int off = std::abs(t.offsetSeconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, t.nanoseconds, t.offsetSeconds < 0 ? '-' : '+', off / 3600,
                     off % 3600 / 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<utils::DateTime> t = feed::ParseDate(fuzz::Bytes(data, size));
  if (!t) {
    return 0;
  }
  fuzz::Check(t->nanoseconds >= 0 && t->nanoseconds < 1'000'000'000, "the fraction is below one second");
  fuzz::Check(t->offsetSeconds > -86400 && t->offsetSeconds < 86400, "the offset is less than a day");
  // A time that RFC 3339 can write reads back as the same instant at the same offset.
  const utils::CivilTime c = utils::ToCivil(t->unixSeconds, t->offsetSeconds);
  // The year has four digits and the offset ends at minutes. An offset of 3630 seconds would be
  // written as "+01:00" and lose 30 seconds, so such times are left out.
  if (c.year >= 0 && c.year <= 9999 && t->offsetSeconds % 60 == 0) {
    const std::string text = rfc3339(*t);
    const std::optional<utils::DateTime> again = feed::ParseDate(text);
    fuzz::Check(again.has_value(), "an RFC 3339 time reads");
    // The offset is compared as well, since the same instant can be written at several offsets.
    fuzz::Check(again->unixSeconds == t->unixSeconds && again->nanoseconds == t->nanoseconds &&
                    again->offsetSeconds == t->offsetSeconds,
                "an RFC 3339 time reads back as the same instant");
  }
  return 0;
}
