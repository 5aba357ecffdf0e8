#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the bytes of a page become before the tree builder reads them.
namespace html {

// The bytes with each invalid UTF-8 sequence (its longest valid-looking start, or one byte) and
// each control or non-character code point replaced by U+FFFD; absent when nothing had to change.
// NUL bytes stay: the tree builder drops or replaces them depending on where they stand.
std::optional<std::string> repairInputStream(std::string_view bytes);

}  // namespace html
