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
  static utils::Result<Zone> LoadFile(const std::string& path);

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

// The zone named by a value of TZ: absent reads /etc/localtime; ":Area/City" and "Area/City" are
// looked up under /usr/share/zoneinfo and an absolute path is read as it is; an empty value, or a
// zone that cannot be read, gives UTC.
Zone LoadNamed(std::optional<std::string_view> tzValue);

// The process's local zone from $TZ, loaded on first use; safe to call from many threads.
const Zone& Local();

}  // namespace tz
