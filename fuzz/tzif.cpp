// The time-zone reader: TZif images from memory and the POSIX rule of their footer. An input that
// starts with "TZif" is read as a file, any other as a rule text.
#include "fuzz_support.hpp"
#include "tz/posix_rule.hpp"
#include "tz/zone.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Kick-off times have four-digit years and are looked up at a zone's offsets, which may move
// them by decades: instants outside these bounds are never asked of a zone.
constexpr std::int64_t earliest = -62'167'219'200 - 100LL * 366 * 86400;  // about the year -100
constexpr std::int64_t latest = 253'402'300'799 + 100LL * 366 * 86400;    // about the year 10100

std::vector<std::int64_t> sampleInstants() {
  std::vector<std::int64_t> instants;
  for (const std::int64_t year :
       {0LL, 1LL, 1600LL, 1899LL, 1969LL, 1970LL, 2000LL, 2021LL, 2038LL, 2100LL, 9999LL}) {
    const std::int64_t start = (year - 1970) * 31'556'952;  // the mean Gregorian year
    for (std::int64_t day = 0; day < 366; day += 30) {
      instants.push_back(start + day * 86400 + 3 * 3600);
    }
  }
  return instants;
}

const std::vector<std::int64_t>& samples() {
  static const std::vector<std::int64_t> instants = sampleInstants();
  return instants;
}

bool isPeriodOfRule(const tz::Period& p, const tz::PosixRule& rule) {
  return p == rule.Standard() || (rule.Summer() && p == *rule.Summer());
}

void checkRule(const tz::PosixRule& rule) {
  for (const std::int64_t t : samples()) {
    fuzz::Check(isPeriodOfRule(rule.PeriodAt(t), rule), "a rule gives one of its two periods");
  }
}

void checkZone(const tz::Zone& zone) {
  fuzz::Check(!zone.Periods().empty(), "a zone has a period");
  for (std::size_t i = 0; i < zone.Transitions().size(); ++i) {
    const tz::Transition& t = zone.Transitions()[i];
    fuzz::Check(t.period < zone.Periods().size(), "a transition names a period of the zone");
    fuzz::Check(i == 0 || zone.Transitions()[i - 1].at < t.at, "transitions are in order");
  }
  const auto isPeriodOfZone = [&](const tz::Period& p) {
    if (std::find(zone.Periods().begin(), zone.Periods().end(), p) != zone.Periods().end()) {
      return true;
    }
    return zone.Footer() && isPeriodOfRule(p, *zone.Footer());
  };
  for (const std::int64_t t : samples()) {
    fuzz::Check(isPeriodOfZone(zone.PeriodAt(t)), "a zone gives one of its periods");
  }
  for (const tz::Transition& t : zone.Transitions()) {
    if (t.at <= earliest || t.at >= latest) {
      continue;
    }
    const tz::Period at = zone.PeriodAt(t.at);
    fuzz::Check(isPeriodOfZone(zone.PeriodAt(t.at - 1)) && isPeriodOfZone(at),
                "a zone gives one of its periods");
    if (&t != &zone.Transitions().back() || !zone.Footer()) {
      fuzz::Check(at == zone.Periods()[t.period], "a transition starts its period");
    }
  }
  if (zone.Footer()) {
    checkRule(*zone.Footer());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  if (bytes.starts_with("TZif")) {
    auto zone = tz::Zone::FromTzif(bytes, "fuzz");
    if (zone) {
      checkZone(*zone);
    }
    return 0;
  }
  auto rule = tz::PosixRule::Parse(bytes);
  if (rule) {
    checkRule(*rule);
  }
  return 0;
}
