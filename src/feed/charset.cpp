/*
 * Finds the character encoding of a feed body and turns windows-1252, UTF-16 and UTF-32 text into
 * UTF-8. The evidence is a label, such as the one charsetParameter takes from a content type, a
 * byte order mark, or the zero bytes around the first character. The functions that judge it give
 * nullopt when it settles nothing, so a caller can turn to another kind. The converters do not
 * fail: a unit that is no character becomes U+FFFD, and an incomplete unit at the end is dropped.
 */
#include "feed/charset.hpp"

#include "utils/ascii.hpp"
#include "utils/utf8.hpp"

#include <libxml/encoding.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace feed {
namespace {

// The code points of the bytes 0x80 to 0x9F in windows-1252; the five bytes that it leaves out
// stand for themselves.
constexpr auto cp1252High = std::to_array<char32_t>(
    {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
     0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178});
// The index is byte - 0x80 for the bytes 0x80 to 0x9F, so 32 entries are needed; with one missing,
// the last index would read past the end.
static_assert(cp1252High.size() == 0xA0 - 0x80);

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// ASCII and ISO-8859-1 labels can share the windows-1252 decoder because the encodings differ from
// it only in bytes from 0x80 up, and ISO-8859-1 only in 0x80 to 0x9F, its control codes.
bool isLatinFamily(std::string_view label) {
  static constexpr std::string_view names[] = {
      "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",         "latin-1",
      "l1",         "cp819",     "ibm819",     "iso-ir-100",      "csisolatin1",    "windows-1252",
      "cp1252",     "x-cp1252",  "us-ascii",   "ascii",           "ansi_x3.4-1968", "iso646-us"};
  for (const std::string_view n : names) {
    if (label == n) {
      return true;
    }
  }
  return false;
}

bool isUtf8Label(std::string_view label) {
  return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The byte order that a label spells out; big-endian for a label without one, as RFC 2781 says.
Endian endianOfLabel(std::string_view label) {
  // "utf-16le" ends in "le" and is little-endian; "utf-16", "utf-16be" and "unicode" are not. The
  // size test keeps size() - 2 from wrapping round on a one-letter label.
  const std::string_view tail = label.size() >= 2 ? label.substr(label.size() - 2) : label;
  return tail == "le" ? Endian::little : Endian::big;
}

bool libxml2Decodes(const std::string& label) {
  xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(label.c_str());
  if (handler == nullptr) {
    return false;
  }
  // The lookup may have opened an iconv converter. Only the yes or no is wanted, so it is released
  // here; otherwise it would leak.
  xmlCharEncCloseFunc(handler);
  return true;
}

// Header values put spaces and tabs around a parameter's name and value.
std::string_view blanksTrimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

bool opensXml(char c) {
  return c == '<' || utils::ascii::IsXmlSpace(c);
}

// Unpaired surrogates and values past U+10FFFF are no characters.
void appendUnit(std::string& out, char32_t cp) {
  utils::AppendRune(out, (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF ? 0xFFFD : cp);
}

}  // namespace

// Gives the first charset parameter in lower case, or an empty string without one: text/xml;
// Charset="UTF-8" gives utf-8. What stands before the first semicolon is not looked at.
std::string charsetParameter(std::string_view contentType) {
  std::string_view rest = contentType;
  for (std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
       semicolon = rest.find(';')) {
    rest.remove_prefix(semicolon + 1);
    // The semicolon that ends this parameter stays in rest, where the loop's next search finds it.
    const std::string_view parameter = rest.substr(0, rest.find(';'));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !utils::ascii::EqualsIgnoringCase(blanksTrimmed(parameter.substr(0, equals)), "charset")) {
      continue;
    }
    std::string_view value = blanksTrimmed(parameter.substr(equals + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return utils::ascii::Lowered(value);
  }
  return {};
}

// Expects a lower-case label, since the names are compared exactly. The encodings decoded in this
// namespace are tried first; libxml2 is asked only about what remains, and its name is kept for
// that case.
std::optional<Charset> charsetOfLabel(std::string_view label) {
  if (label.empty()) {
    return std::nullopt;
  }
  if (isUtf8Label(label)) {
    return Charset{};
  }
  if (isLatinFamily(label)) {
    return Charset{CharsetKind::windows1252, Endian::big, ""};
  }
  if (startsWith(label, "utf-16") || label == "ucs-2" || label == "unicode") {
    return Charset{CharsetKind::utf16, endianOfLabel(label), ""};
  }
  if (startsWith(label, "utf-32") || label == "ucs-4") {
    return Charset{CharsetKind::utf32, endianOfLabel(label), ""};
  }
  std::string name(label);
  if (!libxml2Decodes(name)) {
    return std::nullopt;
  }
  return Charset{CharsetKind::other, Endian::big, std::move(name)};
}

std::optional<ByteOrderMark> byteOrderMark(std::string_view body) {
  // UTF-32LE first: its mark starts with the UTF-16LE one, and U+0000 is no XML character.
  if (startsWith(body, std::string_view("\xFF\xFE\0\0", 4))) {
    return ByteOrderMark{{CharsetKind::utf32, Endian::little, ""}, 4};
  }
  // The length is spelled out because the mark holds zero bytes: as a plain literal it would end
  // before its first byte and, as an empty prefix, match every body.
  if (startsWith(body, std::string_view("\0\0\xFE\xFF", 4))) {
    return ByteOrderMark{{CharsetKind::utf32, Endian::big, ""}, 4};
  }
  if (startsWith(body, "\xEF\xBB\xBF")) {
    return ByteOrderMark{{}, 3};
  }
  if (startsWith(body, "\xFF\xFE")) {
    return ByteOrderMark{{CharsetKind::utf16, Endian::little, ""}, 2};
  }
  if (startsWith(body, "\xFE\xFF")) {
    return ByteOrderMark{{CharsetKind::utf16, Endian::big, ""}, 2};
  }
  return std::nullopt;
}

std::optional<Charset> wideCharsetOf(std::string_view body) {
  if (body.size() >= 4 && opensXml(body[0]) && body.substr(1, 3) == std::string_view("\0\0\0", 3)) {
    return Charset{CharsetKind::utf32, Endian::little, ""};
  }
  if (body.size() >= 4 && body.substr(0, 3) == std::string_view("\0\0\0", 3) && opensXml(body[3])) {
    return Charset{CharsetKind::utf32, Endian::big, ""};
  }
  // Must follow the four-byte tests: 3C 00 00 00 would pass here too, though it is UTF-32, while
  // 3C 00 3F 00 gets this far and is UTF-16.
  if (body.size() >= 2 && opensXml(body[0]) && body[1] == '\0') {
    return Charset{CharsetKind::utf16, Endian::little, ""};
  }
  if (body.size() >= 2 && body[0] == '\0' && opensXml(body[1])) {
    return Charset{CharsetKind::utf16, Endian::big, ""};
  }
  return std::nullopt;
}

// The byte must be from 0x80 to 0x9F, as the index is not checked: 0x93 reads entry 19, U+201C.
char32_t windows1252High(unsigned char byte) {
  return cp1252High[byte - 0x80];
}

std::string windows1252ToUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      utils::AppendRune(out, cp1252High[c - 0x80]);
    } else {
      // From 0xA0 up the byte is its own code point: 0xE9 becomes U+00E9, two bytes in UTF-8.
      utils::AppendRune(out, c);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::string_view in, Endian endian) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(in[i]);
    const auto b = static_cast<unsigned char>(in[i + 1]);
    return endian == Endian::little ? (b << 8 | a) : (a << 8 | b);
  };
  for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
    const char32_t u = unit(i);
    // A high surrogate needs a whole unit after it, hence i + 3.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < in.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of 2 then passes the
        // low half.
        utils::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // After an unpaired high surrogate only that unit is used up, so D800 0041 gives U+FFFD and
    // then "A".
    appendUnit(out, u);
  }
  return out;
}

std::string utf32ToUtf8(std::string_view in, Endian endian) {
  std::string out;
  out.reserve(in.size() / 2);
  for (std::size_t i = 0; i + 3 < in.size(); i += 4) {
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Takes the most significant byte first in either order: little-endian reads offsets 3, 2,
      // 1, 0, so 3C 00 00 00 gives 0x3C.
      const auto byte = static_cast<unsigned char>(in[i + (endian == Endian::big ? k : 3 - k)]);
      cp = cp << 8 | byte;
    }
    appendUnit(out, static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace feed
