#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The character sets of XML feeds: what a label names, what a byte order mark or the NUL bytes of
// wide text show, and the decoders that we run ourselves.
namespace feed {

enum class Endian { little, big };

// How a set is read: decoded by us into UTF-8, or by libxml2 (any other set it knows).
enum class CharsetKind { utf8, windows1252, utf16, utf32, other };

struct Charset {
  CharsetKind kind = CharsetKind::utf8;
  Endian endian = Endian::big;  // of utf16 and utf32
  std::string label;            // of other: the name that libxml2 decodes
};

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1"), unquoted and
// lower-cased; empty when there is none.
std::string charsetParameter(std::string_view contentType);

// The set a lower-cased label names: the UTF-8 labels, the Latin-1 family (read as windows-1252),
// the UTF-16 and UTF-32 labels, or another set that libxml2 decodes; absent when nothing here
// decodes it.
std::optional<Charset> charsetOfLabel(std::string_view label);

struct ByteOrderMark {
  Charset charset;
  std::size_t length = 0;
};

// The mark at the start of body: UTF-8, UTF-16 or UTF-32 in either byte order.
std::optional<ByteOrderMark> byteOrderMark(std::string_view body);

// UTF-16 or UTF-32 text without a mark, told by its first unit: "<" or white space with NUL bytes.
std::optional<Charset> wideCharsetOf(std::string_view body);

// windows-1252 for 0x80 to 0x9F; the five unassigned bytes keep their C1 code point, as browsers do.
char32_t windows1252High(unsigned char byte);

std::string windows1252ToUtf8(std::string_view in);

// Unpaired surrogates and code points above U+10FFFF become U+FFFD; an incomplete last unit is
// dropped.
std::string utf16ToUtf8(std::string_view in, Endian endian);
std::string utf32ToUtf8(std::string_view in, Endian endian);

}  // namespace feed
