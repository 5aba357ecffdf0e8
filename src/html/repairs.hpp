#pragma once

#include "utils/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// The parse of a page's bytes into the library's tree, with the repairs that give the tree the
// HTML standard builds where the library strays from it (of the input, of the tokens before the
// tree builder takes them, and of a page cut inside a tag), within the caps of caps.hpp.
namespace html {

struct Parser;

// What is left of a parser after a parse that failed.
enum class ParserState {
  reusable,  // untouched: the page was refused before the parse
  spent,     // to be destroyed and nothing else: a cap stopped it, or an allocation failed midway
};

// Why a parse gave no tree.
enum class Refusal { tooLong, tooManyElements, tooMuchMemory, outOfMemory, parserStopped };

// Holds no text, so that it can be made when memory has run out.
struct ParseFailure {
  Refusal refusal = Refusal::outOfMemory;
  ParserState parser = ParserState::spent;
  int status = 0;  // the library's, when it stopped by itself
};

// The message of a failure, as the page fetcher gives it after "error while parsing response: ".
std::string describe(const ParseFailure& failure);

// Empties the parser's tree for another parse: its nodes, its compatibility mode and the element
// names it added. False when an allocation failed: the parser may then only be destroyed.
bool cleanTree(Parser& parser);

// Parses the bytes of a page into the parser's empty tree: without a UTF-8 byte-order mark,
// each byte that is not valid UTF-8 as one U+FFFD, and a page cut inside a tag ended the way
// the standard ends it. Gives the size of the input the tree was built from; fails for a page
// past a cap and when memory runs out.
utils::Result<std::size_t, ParseFailure> parseRepaired(Parser& parser, std::string_view bytes);

}  // namespace html
