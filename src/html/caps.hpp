#pragma once

#include <cstddef>

// The bounds of one parse, which keep its time linear in the page and its memory small
// whatever the page holds. The tree builder's steps scan the stack of open elements and the
// list of active formatting elements, so a page that only opens elements would cost the square
// of its size; and the library's memory per byte of page runs from a few bytes to a hundred.
// README.md lists the values with their reasons, docs/PERFORMANCE.md what they cost;
// tree_caps.hpp applies them.
namespace html {

// Elements deeper than this are attached at this depth, as browsers attach them: before a start
// tag is taken the deepest open elements are closed until the new element fits. Real pages
// nest about 30 deep; browsers stop at 512.
inline constexpr std::size_t maxOpenElements = 512;

// At most this many formatting elements (a, b, i, font, ...) are active after the last marker
// and reopened by the tree builder: the oldest one past it is forgotten, as the standard's
// "Noah's Ark" clause forgets the fourth identical one. Real pages keep a handful open.
inline constexpr std::size_t maxActiveFormatting = 32;

// A document with more elements is a parse failure. An article page holds about 3,000, and a
// page of 100,000 nested tags still parses. Elements are counted by their start tags: the few
// that the tree builder opens by itself count in its memory.
inline constexpr std::size_t maxElements = 110'000;

// A parse whose library memory passes this is a failure. An article page of 150 KB takes about
// 1 MiB, and 100,000 nested tags 20 MiB (the library keeps 200 bytes for an element and its
// start tag, 110 for an end tag); other forms take far more per byte of page: attributes without
// values 70 times their bytes, a text split by ignored tags the square of its pieces. Fifty
// workers may each hold one at once, so the cap is what fifty times it leaves of the host.
inline constexpr std::size_t maxParserBytes = std::size_t{24} << 20;

// A parse whose library memory passes this waits there for one of the largeParses turns of the
// process and keeps it until its document is destroyed (large_parses.hpp): fifty workers then
// hold at most fifty times this, and that many of them up to maxParserBytes. Real pages never
// reach it: an article of 150 KB takes about 1 MiB, a week page 0.3 MiB.
inline constexpr std::size_t largeParseBytes = std::size_t{4} << 20;
inline constexpr std::size_t largeParses = 8;

}  // namespace html
