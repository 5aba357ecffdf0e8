#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the bytes of a page become before the tree builder reads them.
namespace html {

// The bytes with each byte that is not part of a valid UTF-8 sequence replaced by one U+FFFD,
// so that a cut sequence counts as many replacements as it has bytes, as in the rest of the
// program's texts; absent when nothing had to change. Every valid code point stays, controls
// and non-characters included, and so do NUL bytes: the tree builder drops or replaces them
// depending on where they stand.
std::optional<std::string> repairInputStream(std::string_view bytes);

// The bytes without the UTF-8 byte-order mark that may open them: it is no text of the page.
std::string_view withoutByteOrderMark(std::string_view bytes);

}  // namespace html
