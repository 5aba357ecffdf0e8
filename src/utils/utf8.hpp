#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decoding and encoding of single UTF-8 code points, shared by the text helpers.
namespace utils {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct DecodedRune {
  char32_t codePoint;
  std::size_t size;  // bytes consumed, 1 to 4

  // An invalid byte decodes as U+FFFD of one byte; a real U+FFFD takes three.
  bool Valid() const { return size != 1 || codePoint != replacementCharacter; }
};

// Decodes the code point that starts s, which must not be empty. A byte that does not begin a
// valid sequence (stray continuation byte, truncated or overlong sequence, surrogate, value above
// U+10FFFF) gives U+FFFD and consumes that one byte.
inline DecodedRune DecodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  const DecodedRune invalid{replacementCharacter, 1};
  std::size_t size = 0;
  char32_t cp = 0;
  // The second byte's range is narrower after E0, ED, F0 and F4: that is what rules out
  // overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return invalid;
  }
  if (s.size() < size) {
    return invalid;
  }
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) {
    return invalid;
  }
  cp = (cp << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {
      return invalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, size};
}

// Appends the UTF-8 form of a valid code point (not a surrogate, at most U+10FFFF).
inline void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

}  // namespace utils
