#pragma once

#include <string>
#include <string_view>

// The bytes of an XML feed made fit for a recovering parse.
namespace feed {

struct PreparedXml {
  std::string text;
  // False when the text is still in the character set that its declaration names, which libxml2
  // then decodes.
  bool utf8 = true;
};

// Decodes a byte order mark, UTF-16 and the Latin-1 family (read as windows-1252) into UTF-8,
// repairs invalid UTF-8, drops the characters XML forbids and writes every entity and character
// reference as one that libxml2 keeps even after a syntax error: "&amp;" and "&eacute;" become
// numeric, an unknown "&name;" or a bare "&" becomes literal text, so no entity of the document is
// ever expanded. Comments, CDATA sections, processing instructions and the DOCTYPE pass unchanged.
// With Decoding::utf8 the declared character set is ignored and the text read as UTF-8: the way
// back for a declaration that names a set libxml2 does not know or that the bytes do not follow.
enum class Decoding { asDeclared, utf8 };
PreparedXml prepareXml(std::string_view body, Decoding decoding = Decoding::asDeclared);

// The encoding named by the XML declaration at the start of text, lower-cased; empty when none.
std::string declaredEncoding(std::string_view text);

// Valid UTF-8 without NUL: the common case is checked without copying.
bool isCleanUtf8(std::string_view s);

}  // namespace feed
