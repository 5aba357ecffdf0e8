#pragma once

#include <cstddef>

// The turns of the large parses of the process. A parse whose library memory passes
// largeParseBytes takes a turn there and keeps it until its parser is destroyed, so that at most
// largeParses parsers hold more than that at once, whatever fifty threads parse. A parse that
// stays below never looks at the turns.
namespace html {

struct Parser;

// Gives the parser a turn, waiting until one is free; nothing when it holds one already. A thread
// whose documents hold a turn already takes one only if one is free, and goes on without it
// otherwise: it would wait for itself.
void takeLargeParseTurn(Parser& parser);

// Gives back the turn that a destroyed parser held.
void giveBackLargeParseTurn();

// The turns held and the parses waiting for one, now.
struct LargeParseCounts {
  std::size_t held = 0;
  std::size_t waiting = 0;
};
LargeParseCounts largeParseCounts();

}  // namespace html
