#pragma once

#include "tz/posix_rule.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host's local time zone, read from the compiled time-zone database (TZif files).
namespace tz {

// From the instant `at` on, the period at index `period` of the zone's list is in effect.
struct Transition {
  std::int64_t at = 0;
  std::size_t period = 0;

  bool operator==(const Transition&) const = default;
};

class Zone {
 public:
  // A zone of UTC alone.
  static Zone Utc();
  // Reads TZif data of version 1, 2 or 3 (the 64-bit part when there is one); fails on data
  // that is cut short or inconsistent.
  static utils::Result<Zone> FromTzif(std::string_view bytes, std::string name);
  // The zone of a TZif file, under the name given (the path when none is).
  static utils::Result<Zone> LoadFile(const std::string& path,
                                      std::optional<std::string> name = std::nullopt);
  // A zone of a POSIX TZ rule alone: its standard period and, with summer time, its summer one.
  static Zone FromRule(PosixRule rule, std::string name);

  const std::string& Name() const { return name_; }
  // The local time types in the order of the file.
  const std::vector<Period>& Periods() const { return periods_; }
  const std::vector<Transition>& Transitions() const { return transitions_; }
  const std::optional<PosixRule>& Footer() const { return footer_; }

  // The period in effect at the instant: before the first transition the first period, after the
  // last one the footer rule when there is one.
  Period PeriodAt(std::int64_t unixSeconds) const;

 private:
  std::string name_;
  std::vector<Period> periods_;
  std::vector<Transition> transitions_;
  std::optional<PosixRule> footer_;
};

// The zone folder that the C library reads: TZDIR when set and not empty, else this one.
inline constexpr const char* defaultZoneDirectory = "/usr/share/zoneinfo";

// What a value of TZ gives.
struct Reading {
  Zone zone;
  // The value, when it named no zone that could be read and UTC stands in for it.
  std::optional<std::string> unusable{};
};

// The zone of a value of TZ, read as the C library's tzset reads it: unset, the file
// /etc/localtime (UTC when there is none), named after its link into the zone folder; empty or
// ":" alone, UTC. Otherwise, after one leading ":" is dropped, a file (an absolute path, or a name
// under zoneDirectory), and failing that a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"); a value that
// is neither gives UTC and is named in `unusable`.
Reading ReadTz(std::optional<std::string_view> tzValue,
               std::string_view zoneDirectory = defaultZoneDirectory);

// The process's local zone from $TZ and $TZDIR, read on first use; safe to call from many threads.
const Reading& LocalReading();
const Zone& Local();

}  // namespace tz
