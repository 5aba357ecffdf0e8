#include "html/input_stream.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace html {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Tab, line feed, form feed, carriage return and NUL are the only ASCII controls that pass.
bool isBadAscii(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != '\0') || c == 0x7F;
}

// C1 controls and the non-characters are replaced too: no text of a page carries them.
bool isBadCodePoint(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// True when none of the eight bytes needs a look: all are printable ASCII.
bool allPrintableAscii(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  const std::uint64_t belowSpace = (word - 0x20 * ones) & ~word & highBits;
  // Without a byte of 0x80 or more, adding one carries into the high bit only from 0x7F.
  const std::uint64_t highOrDelete = (word | (word + ones)) & highBits;
  return (belowSpace | highOrDelete) == 0;
}

struct Unit {
  std::size_t size;  // bytes taken from the input
  bool keep;         // false: they are replaced by one U+FFFD
};

// The sequence that starts at s[i], s[i] >= 0x80, read as the UTF-8 decoder of the encoding
// standard does: a lead byte and the continuation bytes that fit it form one unit, and a
// sequence cut short is one U+FFFD for the bytes it took.
Unit readMultiByte(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  std::uint32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    lo = b0 == 0xE0 ? 0xA0 : 0x80;
    hi = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    lo = b0 == 0xF0 ? 0x90 : 0x80;
    hi = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {1, false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      return {j - i, false};
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) {
      return {j - i, false};
    }
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {j - i, !isBadCodePoint(cp)};
}

}  // namespace

std::optional<std::string> repairInputStream(std::string_view s) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // s[0, copied) is in out already
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (allPrintableAscii(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    Unit unit = c < 0x80 ? Unit{1, !isBadAscii(c)} : readMultiByte(s, i);
    if (!unit.keep) {
      if (!out) {
        out.emplace();
        out->reserve(s.size() + 64);
      }
      out->append(s.data() + copied, i - copied);
      out->append(replacement);
      copied = i + unit.size;
    }
    i += unit.size;
  }
  if (out) {
    out->append(s.data() + copied, s.size() - copied);
  }
  return out;
}

}  // namespace html
