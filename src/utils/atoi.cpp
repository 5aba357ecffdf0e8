#include "utils/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace utils {

Result<std::int64_t> TryAtoI(std::string_view s) {
  std::string_view digits = s;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return Error(fmt::format("error while converting '{}' to int : invalid syntax", s));
  }
  // The magnitude of the smallest value is one more than the largest value's.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      return Error(fmt::format("error while converting '{}' to int : value out of range", s));
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    // Two's complement negation, well defined for the smallest value too.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace utils
