#include "utils/utf8.hpp"

#include "utils/text.hpp"

#include <cstdint>
#include <cstring>

namespace utils {
namespace {

// The length of the leading part of s that is valid UTF-8 without NUL. Runs of plain ASCII are
// checked eight bytes at a time, which is most of what the sites send.
std::size_t validPrefix(std::string_view s) {
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  constexpr std::uint64_t lowBits = 0x0101010101010101ULL;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      const bool hasNonAscii = (word & highBits) != 0;
      const bool hasZero = ((word - lowBits) & ~word & highBits) != 0;
      if (!hasNonAscii && !hasZero) {
        i += 8;
        continue;
      }
    }
    if (s[i] == '\0') {
      return i;
    }
    const DecodedRune r = DecodeRune(s.substr(i));
    if (!r.Valid()) {
      return i;
    }
    i += r.size;
  }
  return i;
}

}  // namespace

std::string RepairUtf8(std::string_view s) {
  std::size_t i = validPrefix(s);
  if (i == s.size()) {
    return std::string(s);
  }
  std::string out;
  out.reserve(s.size() + 16);
  out.append(s.data(), i);
  while (i < s.size()) {
    if (s[i] == '\0') {
      ++i;
    } else {
      // Neither NUL nor valid, so one invalid byte.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
    const std::size_t good = validPrefix(s.substr(i));
    out.append(s.data() + i, good);
    i += good;
  }
  return out;
}

std::string FirstCodePoints(std::string_view s, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t count = 0; count < n && end < s.size(); ++count) {
    end += DecodeRune(s.substr(end)).size;
  }
  return std::string(s.substr(0, end));
}

std::size_t CodePointCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < s.size(); at += DecodeRune(s.substr(at)).size) {
    ++count;
  }
  return count;
}

}  // namespace utils
