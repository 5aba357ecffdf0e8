#include "html/repairs.hpp"

#include "html/allocation.hpp"
#include "html/caps.hpp"
#include "html/document.hpp"
#include "html/input_stream.hpp"
#include "html/internals.hpp"
#include "html/large_parses.hpp"
#include "html/library.hpp"
#include "html/quirks.hpp"
#include "html/tree_caps.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace html {
namespace {

// The standard's verdict on a doctype token, which the library gives as the name, then the
// keyword PUBLIC or SYSTEM, then the identifiers, each present even when empty. The library
// itself puts the tree in quirks mode for a doctype without a name and for a few malformed
// ones, and otherwise looks at the name alone.
bool quirksByDoctype(myhtml_token_node_t* doctype) {
  myhtml_tree_attr_t* name = myhtml_token_node_attribute_first(doctype);
  if (name == nullptr || !utils::ascii::EqualsIgnoringCase(keyOf(name), "html")) {
    return true;
  }
  myhtml_tree_attr_t* keyword = myhtml_attribute_next(name);
  if (keyword == nullptr) {
    return false;
  }
  myhtml_tree_attr_t* first = myhtml_attribute_next(keyword);
  if (first == nullptr) {
    return true;  // a keyword without its identifier forces quirks mode
  }
  myhtml_tree_attr_t* second = myhtml_attribute_next(first);
  if (utils::ascii::EqualsIgnoringCase(valueOf(keyword), "system")) {
    return quirksByIdentifiers(std::nullopt, valueOf(first));
  }
  return quirksByIdentifiers(
      valueOf(first), second != nullptr ? std::optional<std::string_view>(valueOf(second)) : std::nullopt);
}

// True when the tree builder takes a character token by the rules of HTML content, not by those
// of foreign content: below an HTML element or an element of SVG or MathML that holds HTML text.
bool takesTextAsHtml(myhtml_tree_t* tree) {
  myhtml_tree_node_t* node = myhtml_tree_adjusted_current_node(tree);
  if (node == nullptr) {
    return true;
  }
  const myhtml_tag_id_t tag = myhtml_node_tag_id(node);
  switch (myhtml_node_namespace(node)) {
    case MyHTML_NAMESPACE_HTML:
      return true;
    case MyHTML_NAMESPACE_SVG:
      return tag == MyHTML_TAG_FOREIGNOBJECT || tag == MyHTML_TAG_DESC || tag == MyHTML_TAG_TITLE;
    case MyHTML_NAMESPACE_MATHML:
      return tag == MyHTML_TAG_MI || tag == MyHTML_TAG_MO || tag == MyHTML_TAG_MN || tag == MyHTML_TAG_MS ||
             tag == MyHTML_TAG_MTEXT;
    default:
      return false;
  }
}

// In HTML content the tree builder drops every NUL of a text, but the library's removal of them
// shifts the bytes that follow a run of two or more NULs when a later NUL comes ("a\0\0b\0c"
// gave "ab"). Each run is made one NUL first, which the library removes without fault; in
// foreign content each NUL becomes U+FFFD, and the text is left as it is.
void collapseNulRuns(mycore_string_t& text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.length; ++i) {
    if (text.data[i] != '\0' || kept == 0 || text.data[kept - 1] != '\0') {
      text.data[kept++] = text.data[i];
    }
  }
  text.length = kept;
  text.data[kept] = '\0';
}

// Runs on each token after the library has read it and before the tree builder takes it. The
// doctype's verdict must be in place before the body is built, since a table closes an open
// paragraph only outside quirks mode. Once a cap has stopped the parse, the library reads no
// token's text any more and builds nothing.
void* afterTokenRead(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
  auto* caps = static_cast<TreeCaps*>(context);
  if (caps->Stopped() != Cap::none) {
    return context;
  }
  const myhtml_tag_id_t tag = internals::tagOf(token);
  if (tag > MyHTML_TAG__DOCTYPE && tag != MyHTML_TAG__END_OF_FILE) {
    if (!internals::isEndTag(token)) {
      caps->BeforeStartTag(tag);
    }
  } else if (tag == MyHTML_TAG__TEXT) {
    if (internals::isDataTextWithNul(token) && takesTextAsHtml(tree)) {
      collapseNulRuns(internals::tokenText(token));
    }
  } else if (tag == MyHTML_TAG__DOCTYPE && internals::inInitialMode(tree) && quirksByDoctype(token)) {
    // Only a doctype met in the initial mode counts.
    internals::setQuirks(tree);
  }
  return context;
}

bool isRawTextElement(myhtml_tag_id_t tag) {
  return tag == MyHTML_TAG_STYLE || tag == MyHTML_TAG_XMP || tag == MyHTML_TAG_IFRAME ||
         tag == MyHTML_TAG_NOEMBED || tag == MyHTML_TAG_NOFRAMES;
}

// Runs on each token before the library reads its text. After an end tag of another element
// inside raw text ("<style>a &amp; b</x></style>"), the library's tokenizer goes on as in a
// title and would decode the references of the whole text; raw text keeps them as written.
void* beforeTokenRead(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
  if (internals::tagOf(token) == MyHTML_TAG__TEXT && internals::isEscapableRawText(token) &&
      isRawTextElement(internals::textEndTag(tree))) {
    internals::markRawText(token);
  }
  return context;
}

bool isInStartOrEndTag(myhtml_tokenizer_state state) {
  switch (state) {
    case MyHTML_TOKENIZER_STATE_TAG_NAME:
    case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_VALUE:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_DOUBLE_QUOTED:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_SINGLE_QUOTED:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_UNQUOTED:
    case MyHTML_TOKENIZER_STATE_CHARACTER_REFERENCE_IN_ATTRIBUTE_VALUE:
    case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_VALUE_QUOTED:
    case MyHTML_TOKENIZER_STATE_SELF_CLOSING_START_TAG:
      return true;
    default:
      return false;
  }
}

// The tree outlives the parse: a later clean of it must not call back into the parse's caps.
class CallbacksOff {
 public:
  explicit CallbacksOff(myhtml_tree_t* tree) : tree_(tree) {}
  CallbacksOff(const CallbacksOff&) = delete;
  CallbacksOff& operator=(const CallbacksOff&) = delete;
  ~CallbacksOff() {
    myhtml_callback_before_token_done_set(tree_, nullptr, nullptr);
    myhtml_callback_after_token_done_set(tree_, nullptr, nullptr);
  }

 private:
  myhtml_tree_t* tree_;
};

// One call of the library, made through callLibrary: its frame holds nothing to destroy, since
// a failed allocation leaves it by a jump.
struct ChunkCall {
  myhtml_tree_t* tree;
  std::string_view input;
  TreeCaps* caps;
  mystatus_t status = MyHTML_STATUS_OK;
};

void parseChunk(void* context) {
  auto* call = static_cast<ChunkCall*>(context);
  // Fed as one chunk, so that the tokenizer's state can be read before the end of input.
  myhtml_encoding_set(call->tree, MyENCODING_UTF_8);
  myhtml_callback_before_token_done_set(call->tree, beforeTokenRead, nullptr);
  myhtml_callback_after_token_done_set(call->tree, afterTokenRead, call->caps);
  call->status = myhtml_parse_chunk_single(call->tree, call->input.data(), call->input.size());
}

void endInput(void* context) {
  auto* call = static_cast<ChunkCall*>(context);
  const mystatus_t status = myhtml_parse_chunk_end(call->tree);
  if (call->status == MyHTML_STATUS_OK) {
    call->status = status;
  }
}

// The bytes to parse instead when the input ends inside a tag. The library keeps a cut start
// tag as an element, or its name as text, and drops a "<" or "</" that ends the page; the
// standard drops the cut tag, and keeps such a "<" as text ("&lt;" gives it back).
std::optional<std::string> insteadOfCutTag(myhtml_tree_t* tree, std::string_view input) {
  const myhtml_tokenizer_state state = internals::tokenizerState(tree);
  const std::optional<std::size_t> tagBegin = internals::currentTagBegin(tree);
  if (state == MyHTML_TOKENIZER_STATE_TAG_OPEN && input.ends_with('<')) {
    return std::string(input.substr(0, input.size() - 1)) + "&lt;";
  }
  if (state == MyHTML_TOKENIZER_STATE_END_TAG_OPEN && input.ends_with("</")) {
    return std::string(input.substr(0, input.size() - 2)) + "&lt;/";
  }
  if (isInStartOrEndTag(state) && tagBegin && *tagBegin < input.size() && input[*tagBegin] == '<') {
    return std::string(input.substr(0, *tagBegin));
  }
  return std::nullopt;
}

ParseFailure outOfMemory() {
  return ParseFailure{Refusal::outOfMemory, ParserState::spent};
}

// The parse's memory: past largeParseBytes it takes a turn, waiting for one, and past
// maxParserBytes it stops.
struct MemoryMarks {
  Parser* parser = nullptr;
  TreeCaps* caps = nullptr;
  bool turnAsked = false;
};

std::size_t memoryMarkPassed(void* context) {
  auto* marks = static_cast<MemoryMarks*>(context);
  if (!marks->turnAsked) {
    marks->turnAsked = true;
    takeLargeParseTurn(*marks->parser);
    return maxParserBytes;
  }
  marks->caps->Stop(Cap::memory);
  return SIZE_MAX;
}

// Parses the input into the parser's empty tree. A page cut inside a tag ends the way the
// standard says only for some of the tokenizer's states, so for those ends the bytes to parse
// instead are given back, and the tree is left to be cleaned.
utils::Result<std::optional<std::string>, ParseFailure> parseOnce(Parser& parser, std::string_view input) {
  myhtml_tree_t* const tree = parser.tree;
  TreeCaps caps(tree);
  const CallbacksOff off(tree);
  MemoryMarks marks{&parser, &caps};
  LibraryMeter meter(largeParseBytes, memoryMarkPassed, &marks);
  ChunkCall call{tree, input, &caps};
  if (!callLibrary(parseChunk, &call)) {
    return outOfMemory();
  }
  std::optional<std::string> instead;
  if (caps.Stopped() == Cap::none && call.status == MyHTML_STATUS_OK) {
    instead = insteadOfCutTag(tree, input);
  }
  if (!callLibrary(endInput, &call)) {
    return outOfMemory();
  }
  switch (caps.Stopped()) {
    case Cap::elements:
      return ParseFailure{Refusal::tooManyElements, ParserState::spent};
    case Cap::memory:
      return ParseFailure{Refusal::tooMuchMemory, ParserState::spent};
    case Cap::none:
      break;
  }
  if (call.status != MyHTML_STATUS_OK) {
    return ParseFailure{Refusal::parserStopped, ParserState::spent, static_cast<int>(call.status)};
  }
  return instead;
}

}  // namespace

std::string describe(const ParseFailure& failure) {
  switch (failure.refusal) {
    case Refusal::tooLong:
      return fmt::format("document exceeds {} bytes", maxDocumentBytes);
    case Refusal::tooManyElements:
      return fmt::format("document holds more than {} elements", maxElements);
    case Refusal::tooMuchMemory:
      return fmt::format("document needs more than {} MiB to parse", maxParserBytes >> 20);
    case Refusal::outOfMemory:
      break;
    case Refusal::parserStopped:
      return fmt::format("the parser stopped with status {}", failure.status);
  }
  return "out of memory while parsing the document";
}

bool cleanTree(Parser& parser) {
  return callLibrary([](void* tree) { myhtml_tree_clean(static_cast<myhtml_tree_t*>(tree)); }, parser.tree);
}

utils::Result<std::size_t, ParseFailure> parseRepaired(Parser& parser, std::string_view bytes) {
  const std::string_view page = withoutByteOrderMark(bytes);
  if (page.size() > maxDocumentBytes) {
    return ParseFailure{Refusal::tooLong, ParserState::reusable};
  }
  const std::optional<std::string> repaired = repairInputStream(page);
  const std::string_view input = repaired ? std::string_view(*repaired) : page;
  // Each byte that is not UTF-8 takes three as U+FFFD.
  if (input.size() > maxDocumentBytes) {
    return ParseFailure{Refusal::tooLong, ParserState::reusable};
  }
  utils::Result<std::optional<std::string>, ParseFailure> first = parseOnce(parser, input);
  if (!first) {
    return std::move(first).error();
  }
  if (const std::optional<std::string>& instead = *first) {
    // Those bytes end outside any tag.
    if (!cleanTree(parser)) {
      return outOfMemory();
    }
    utils::Result<std::optional<std::string>, ParseFailure> second = parseOnce(parser, *instead);
    if (!second) {
      return std::move(second).error();
    }
  }
  return input.size();
}

}  // namespace html
