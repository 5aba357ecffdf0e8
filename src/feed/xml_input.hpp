#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of an XML feed made fit for a recovering parse.
namespace feed {

// The attributes that one tag may hold. libxml2 checks each attribute of a tag against all the
// others before it, so that a tag of many thousands costs minutes; a real one holds a dozen.
inline constexpr std::size_t maxAttributes = 256;

struct PreparedXml {
  std::string text;
  // The set that libxml2 reads text in: UTF-8 once we have decoded it, else another set that
  // libxml2 decodes itself.
  std::string encoding = "UTF-8";
  // A tag held more than maxAttributes attributes: the text stops before it.
  bool crowdedTag = false;
  bool Utf8() const { return encoding == "UTF-8"; }
};

// Decodes the body into UTF-8 from the set that feed::Parse's order of precedence picks (see
// feed.hpp), unless libxml2 is to decode that set itself; repairs invalid UTF-8, drops the
// characters XML forbids and writes every entity and character reference as one that libxml2
// keeps even after a syntax error: "&amp;" and "&eacute;" become numeric, an unknown "&name;" or a
// bare "&" becomes literal text, so no entity of the document is ever expanded; a "<" that cannot
// open a tag ("a < b") becomes literal text too. Comments, CDATA sections, processing instructions
// and the DOCTYPE pass unchanged. With Decoding::utf8 the labels are ignored and the text read as
// UTF-8 (a byte order mark still counts): the way back for a set that libxml2 could not read at
// all.
enum class Decoding { asLabelled, utf8 };
PreparedXml prepareXml(std::string_view body, std::string_view headerCharset = {},
                       Decoding decoding = Decoding::asLabelled);

// The encoding named by the XML declaration at the start of text, lower-cased; empty when none.
std::string declaredEncoding(std::string_view text);

// Valid UTF-8 without NUL: the common case is checked without copying.
bool isCleanUtf8(std::string_view s);

}  // namespace feed
