/*
 * Prepares page bytes for the tree builder in two independent steps: cutting a leading byte-order
 * mark, and replacing invalid UTF-8 in one forward scan that creates no output string until it
 * meets a bad byte.
 */
#include "html/input_stream.hpp"

#include "utils/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace html {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// True when none of the eight bytes needs a look: all are ASCII.
bool allAscii(std::uint64_t word) {
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::string> repairInputStream(std::string_view s) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // s[0, copied) is in out already
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word;
      // Copying the bytes lets a word start at an unaligned address.
      std::memcpy(&word, s.data() + i, sizeof word);
      if (allAscii(word)) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const utils::DecodedRune rune = utils::DecodeRune(s.substr(i));
    if (!rune.Valid()) {
      if (!out) {
        out.emplace();
        out->reserve(s.size() + 64);
      }
      // Flushes the valid run before the bad byte, then the replacement: for "ab\xFFcd" that is
      // "ab" and U+FFFD with copied at 3, and "cd" follows after the loop.
      out->append(s.data() + copied, i - copied);
      out->append(replacement);
      copied = i + 1;
    }
    i += rune.size;
  }
  if (out) {
    out->append(s.data() + copied, s.size() - copied);
  }
  return out;
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with(byteOrderMark)) {
    bytes.remove_prefix(byteOrderMark.size());
  }
  return bytes;
}

}  // namespace html
