#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Pages built against the HTML parser, each one piece repeated after a short head: the forms
// whose cost grew with the square of the page, or whose memory ran to many times its bytes,
// before the parser's caps. The same kind and count always give the same bytes.
namespace bench {

enum class HostileKind {
  nestedDivs,            // "<div>" unclosed, each one nested in the one before
  nestedTables,          // "<table><tr><td>": a table in each cell
  formattingAttributes,  // "<i a b c>" unclosed: identical formatting elements with attributes
  unclosedTags,          // "<span class=s><p><em>x": ordinary, paragraph and formatting tags, none closed
  paragraphs,            // "<p>a</p>": an element and a text per 8 bytes
  attributes,            // "<p a a a ...>": one element with `count` attributes without values
  strayEndTags,          // "</x>" below 600 unclosed spans: each one looked for down the whole stack
  paddedElements,        // a comment of 3.5 MiB, then "<br>": the most memory a page of the cap can take
};

inline constexpr HostileKind allHostileKinds[] = {
    HostileKind::nestedDivs,   HostileKind::nestedTables,  HostileKind::formattingAttributes,
    HostileKind::unclosedTags, HostileKind::paragraphs,    HostileKind::attributes,
    HostileKind::strayEndTags, HostileKind::paddedElements};

std::string_view NameOf(HostileKind kind);
std::optional<HostileKind> HostileKindNamed(std::string_view name);

std::string HostilePage(HostileKind kind, std::size_t count);

// One parse of the page on a thread of its own, whose parser is set up for it as a worker's is for
// the page of its first fetch: a parser that a thread kept from a small page has pools that the
// page would not count. The library's peak memory during the parse, its set-up included, and
// whether the page was read.
struct FreshParse {
  std::size_t peakBytes = 0;
  bool read = false;
};
FreshParse ParseOnFreshThread(std::string_view page);

// The largest count whose page the parser still reads, past which one of its caps refuses it.
std::size_t LargestReadCount(HostileKind kind);

}  // namespace bench
