#pragma once

#include <cstddef>
#include <string_view>

// The parse of a page's bytes into the library's tree, with the repairs that give the tree the
// HTML standard builds where the library strays from it: of the input, of the tokens before the
// tree builder takes them, and of a page cut inside a tag.
namespace html {

struct Parser;

// Parses the bytes of a page into the parser's empty tree: without a UTF-8 byte-order mark,
// each byte that is not valid UTF-8 as one U+FFFD, and a page cut inside a tag ended the way
// the standard ends it. Gives the size of the input the tree was built from. Ends the process
// when the parser stops, which happens only when memory runs out.
std::size_t parseRepaired(Parser& parser, std::string_view bytes);

}  // namespace html
