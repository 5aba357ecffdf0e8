#include "html/document.hpp"

#include "html/input_stream.hpp"
#include "html/quirks.hpp"
#include "html/selector.hpp"
#include "log/logger.hpp"
#include "utils/ascii.hpp"

// The library's full header (its public one, which cannot be included beside it, hides the
// tree's compatibility mode and tokenizer state).
#include <myhtml/myhtml.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SPORTSCRAPE_HTML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPORTSCRAPE_HTML_ASAN 1
#endif
#endif

#ifdef SPORTSCRAPE_HTML_ASAN
// When the library merges two texts, it may append a string to the one that ends where the
// appended one begins, with memcpy. That copy runs forwards in glibc and gives the right bytes,
// but AddressSanitizer stops the program at it. Defined here, in the file that every user of a
// document links, so that the sanitizer builds take it.
// The name is the sanitizer runtime's, reserved as it is.
extern "C" const char* __asan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "interceptor_via_fun:mycore_string_append\n";
}
#endif

namespace html {

// The library's parser and the tree it fills; a document owns one pair, and each thread keeps
// the last pair it finished with for its next document.
struct Parser {
  myhtml_t* myhtml = nullptr;
  myhtml_tree_t* tree = nullptr;
};

using Node = myhtml_tree_node_t;

struct ElementAccess {
  static Element Of(const Node* n) { return Element(n); }
  static const Node* NodeOf(const Element& e) { return static_cast<const Node*>(e.node_); }
};

namespace {

// What the library's API does not give is read, and in a few places written, in its private
// struct fields here, and nowhere else. Their names and meaning may change with any release of
// the library, so a new version is taken only after the fuzz targets have run on it (scripts/fuzz
// all): they check what these fields give.
namespace internals {

bool isQuirks(const myhtml_tree_t* tree) {
  return tree->compat_mode == MyHTML_TREE_COMPAT_MODE_QUIRKS;
}

void setQuirks(myhtml_tree_t* tree) {
  tree->compat_mode = MyHTML_TREE_COMPAT_MODE_QUIRKS;
}

// True until the tree builder has taken a token that ends the initial insertion mode, the only
// one in which a doctype counts.
bool inInitialMode(const myhtml_tree_t* tree) {
  return tree->insert_mode == MyHTML_INSERTION_MODE_INITIAL;
}

// The element whose end tag the tokenizer waits for in raw text or escapable raw text.
myhtml_tag_id_t textEndTag(const myhtml_tree_t* tree) {
  return tree->tmp_tag_id;
}

// True for a text token whose character references are to be decoded, as in a title.
bool isEscapableRawText(const myhtml_token_node_t* token) {
  return (token->type & MyHTML_TOKEN_TYPE_RCDATA) != 0;
}

// Makes the text token one whose character references stay as they are written.
void markRawText(myhtml_token_node_t* token) {
  token->type =
      static_cast<myhtml_token_type>((token->type & ~MyHTML_TOKEN_TYPE_RCDATA) | MyHTML_TOKEN_TYPE_RAWTEXT);
}

// True for a text token of the data state that holds a NUL.
bool isDataTextWithNul(const myhtml_token_node_t* token) {
  constexpr unsigned flags = MyHTML_TOKEN_TYPE_DATA | MyHTML_TOKEN_TYPE_NULL;
  return (token->type & flags) == flags;
}

// The text of a token that the library has read and the tree builder has not taken yet.
mycore_string_t& tokenText(myhtml_token_node_t* token) {
  return token->str;
}

myhtml_tokenizer_state tokenizerState(const myhtml_tree_t* tree) {
  return tree->state;
}

// The offset in the input of the tag being read, absent when there is none. An end tag begins
// two bytes before its name: the token's start does not serve for it, since in a script text
// that opened "<!--" it stays at the start of that text.
std::optional<std::size_t> currentTagBegin(const myhtml_tree_t* tree) {
  myhtml_token_node_t* token = tree->current_token_node;
  if (token == nullptr) {
    return std::nullopt;
  }
  if (myhtml_token_node_is_close(token)) {
    const std::size_t name = myhtml_token_node_raw_position(token).begin;
    return name >= 2 ? std::optional<std::size_t>(name - 2) : std::nullopt;
  }
  return myhtml_token_node_element_position(token).begin;
}

myhtml_tree_t* treeOf(const Node* node) {
  return node->tree;
}

}  // namespace internals

// The library's read accessors take non-const pointers; none of those used here writes.
Node* mut(const Node* n) {
  return const_cast<Node*>(n);
}

bool isElement(const Node* n) {
  const myhtml_tag_id_t tag = myhtml_node_tag_id(mut(n));
  // The document itself has no tag.
  return tag != MyHTML_TAG__UNDEF && tag != MyHTML_TAG__TEXT && tag != MyHTML_TAG__COMMENT &&
         tag != MyHTML_TAG__DOCTYPE;
}

enum class CaseRule { exact, ignoreAsciiCase };

bool same(std::string_view a, std::string_view b, CaseRule rule) {
  return rule == CaseRule::exact ? a == b : utils::ascii::EqualsIgnoringCase(a, b);
}

std::string_view keyOf(myhtml_tree_attr_t* a) {
  std::size_t length = 0;
  const char* key = myhtml_attribute_key(a, &length);
  return key != nullptr ? std::string_view(key, length) : std::string_view();
}

// An empty value may come back as a null pointer.
std::string_view valueOf(myhtml_tree_attr_t* a) {
  std::size_t length = 0;
  const char* value = myhtml_attribute_value(a, &length);
  return value != nullptr ? std::string_view(value, length) : std::string_view();
}

// The parser keeps every attribute of a tag, repeated names included; the first one counts.
myhtml_tree_attr_t* firstAttr(const Node* n, std::string_view name) {
  for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(mut(n)); a != nullptr;
       a = myhtml_attribute_next(a)) {
    if (keyOf(a) == name) {
      return a;
    }
  }
  return nullptr;
}

// The library lets a NUL through into a text in a few insertion modes (in <head>, in <frameset>)
// where the standard drops it.
void appendWithoutNul(std::string& out, std::string_view s) {
  if (s.empty()) {
    return;
  }
  if (std::memchr(s.data(), '\0', s.size()) == nullptr) {
    out.append(s);
    return;
  }
  for (char c : s) {
    if (c != '\0') {
      out += c;
    }
  }
}

bool hasClass(std::string_view classes, std::string_view wanted, CaseRule rule) {
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && utils::ascii::IsHtmlSpace(classes[i])) {
      ++i;
    }
    std::size_t start = i;
    while (i < classes.size() && !utils::ascii::IsHtmlSpace(classes[i])) {
      ++i;
    }
    if (i > start && same(classes.substr(start, i - start), wanted, rule)) {
      return true;
    }
  }
  return false;
}

constexpr myhtml_tag_id_t noTag = MyHTML_TAG__UNDEF;

// A selector bound to one tree: the library numbers the element names that it does not know per
// tree, so names are looked up once per query.
struct Query {
  const std::vector<SelectorPart>& parts;
  std::vector<myhtml_tag_id_t> tags;  // noTag: any element (no name), or none (a name the tree lacks)
  CaseRule rule;
};

Query bind(const Selector& selector, myhtml_tree_t* tree) {
  Query q{selector.Parts(), {}, CaseRule::exact};
  q.tags.reserve(q.parts.size());
  for (const SelectorPart& part : q.parts) {
    q.tags.push_back(part.name.empty() ? noTag
                                       : myhtml_tag_id_by_name(tree, part.name.data(), part.name.size()));
  }
  // Class names and ids are compared without ASCII case in quirks mode, as browsers do.
  q.rule = internals::isQuirks(tree) ? CaseRule::ignoreAsciiCase : CaseRule::exact;
  return q;
}

bool matches(const Node* n, const Query& q, std::size_t i) {
  const SelectorPart& part = q.parts[i];
  if (!part.name.empty() && (q.tags[i] == noTag || myhtml_node_tag_id(mut(n)) != q.tags[i])) {
    return false;
  }
  if (!part.ids.empty()) {
    myhtml_tree_attr_t* id = firstAttr(n, "id");
    if (id == nullptr) {
      return false;
    }
    for (const std::string& wanted : part.ids) {
      if (!same(valueOf(id), wanted, q.rule)) {
        return false;
      }
    }
  }
  if (!part.classes.empty()) {
    myhtml_tree_attr_t* classes = firstAttr(n, "class");
    if (classes == nullptr) {
      return false;
    }
    for (const std::string& wanted : part.classes) {
      if (!hasClass(valueOf(classes), wanted, q.rule)) {
        return false;
      }
    }
  }
  return true;
}

// With the descendant combinator only, the leftmost compounds can be matched greedily on the way
// down: `state` counts the compounds already matched by ancestors, and an element matches when
// all but the last are matched above it and it matches the last. This gives what right-to-left
// matching gives, in one pass, however deep the page is.
std::size_t advance(std::size_t state, const Node* n, const Query& q) {
  if (state + 1 < q.parts.size() && matches(n, q, state)) {
    return state + 1;
  }
  return state;
}

// The next node after n in document order that is not inside n, without leaving scope; left()
// is called for each level that the walk climbs out of.
template <typename Left>
const Node* nextOutside(const Node* n, const Node* scope, Left left) {
  while (n != scope) {
    if (const Node* next = myhtml_node_next(mut(n))) {
      return next;
    }
    n = myhtml_node_parent(mut(n));
    if (n != scope) {
      left();
    }
  }
  return nullptr;
}

// A walk over the parent, child and sibling links: no recursion and no stack of nodes, however
// deep the page is.
std::vector<Element> findBelow(const Node* scope, std::size_t scopeState, const Query& q) {
  std::vector<Element> found;
  std::vector<std::size_t> states;  // for each open level, the state of the level above it
  std::size_t state = scopeState;   // the state that the ancestors of n give
  const Node* n = myhtml_node_child(mut(scope));
  while (n != nullptr) {
    if (isElement(n)) {
      if (state + 1 == q.parts.size() && matches(n, q, state)) {
        found.push_back(ElementAccess::Of(n));
      }
      if (const Node* first = myhtml_node_child(mut(n))) {
        states.push_back(state);
        state = advance(state, n, q);
        n = first;
        continue;
      }
    }
    n = nextOutside(n, scope, [&] {
      state = states.back();
      states.pop_back();
    });
  }
  return found;
}

void appendText(const Node* root, std::string& out) {
  const Node* n = myhtml_node_child(mut(root));
  while (n != nullptr) {
    const myhtml_tag_id_t tag = myhtml_node_tag_id(mut(n));
    if (tag == MyHTML_TAG__TEXT) {
      std::size_t length = 0;
      const char* text = myhtml_node_text(mut(n), &length);
      if (text != nullptr) {
        appendWithoutNul(out, std::string_view(text, length));
      }
    } else if (const Node* first = myhtml_node_child(mut(n))) {
      n = first;
      continue;
    }
    n = nextOutside(n, root, [] {});
  }
}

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
// paragraph only outside quirks mode.
void* afterTokenRead(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
  const myhtml_tag_id_t tag = myhtml_token_node_tag_id(token);
  if (tag == MyHTML_TAG__TEXT) {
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
  if (myhtml_token_node_tag_id(token) == MyHTML_TAG__TEXT && internals::isEscapableRawText(token) &&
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

// The parser fails only when memory runs out, and then no page can be read.
void checkParsed(mystatus_t status) {
  if (status != MyHTML_STATUS_OK) {
    logging::Fatalf("error while parsing HTML : the parser stopped with status {}", status);
  }
}

// Parses the bytes into the tree. A page cut inside a tag (a body cut short) ends the way the
// standard says only for some of the tokenizer's states: the library keeps a cut start tag as an
// element, or its name as text, and drops a "<" or "</" that ends the page. For those ends this
// gives the bytes to parse instead: without the cut tag, or with "&lt;" for the "<" that the
// standard keeps as text.
std::optional<std::string> parseUntilCutTag(myhtml_tree_t* tree, std::string_view input) {
  // Fed as one chunk, so that the tokenizer's state can be read before the end of input.
  myhtml_encoding_set(tree, MyENCODING_UTF_8);
  myhtml_callback_before_token_done_set(tree, beforeTokenRead, nullptr);
  myhtml_callback_after_token_done_set(tree, afterTokenRead, nullptr);
  checkParsed(myhtml_parse_chunk_single(tree, input.data(), input.size()));
  const myhtml_tokenizer_state state = internals::tokenizerState(tree);
  const std::optional<std::size_t> tagBegin = internals::currentTagBegin(tree);
  std::optional<std::string> instead;
  if (state == MyHTML_TOKENIZER_STATE_TAG_OPEN && input.ends_with('<')) {
    instead = std::string(input.substr(0, input.size() - 1)) + "&lt;";
  } else if (state == MyHTML_TOKENIZER_STATE_END_TAG_OPEN && input.ends_with("</")) {
    instead = std::string(input.substr(0, input.size() - 2)) + "&lt;/";
  } else if (isInStartOrEndTag(state) && tagBegin && *tagBegin < input.size() && input[*tagBegin] == '<') {
    instead = std::string(input.substr(0, *tagBegin));
  }
  checkParsed(myhtml_parse_chunk_end(tree));
  return instead;
}

void destroy(Parser* parser) {
  myhtml_tree_destroy(parser->tree);
  myhtml_destroy(parser->myhtml);
  delete parser;
}

// Setting up a parser and its tree costs about a megabyte of fresh memory, much more than the
// parse of a small page; each thread keeps the last one it finished with for its next document.
// The spare is a plain pointer, so a document that ends after the thread's keeper (a static one,
// at exit) still finds it in a valid state.
thread_local Parser* spareParser = nullptr;
thread_local bool spareKeeperGone = false;

struct SpareKeeper {
  SpareKeeper() = default;
  SpareKeeper(const SpareKeeper&) = delete;
  SpareKeeper& operator=(const SpareKeeper&) = delete;
  ~SpareKeeper() {
    if (spareParser != nullptr) {
      destroy(std::exchange(spareParser, nullptr));
    }
    spareKeeperGone = true;
  }
};
thread_local SpareKeeper spareKeeper;

// A tree keeps the memory of the largest document it held: one that held a big page is not kept.
constexpr std::size_t keptParserMaxBytes = 64 * 1024;

Parser* takeParser() {
  if (spareParser != nullptr) {
    return std::exchange(spareParser, nullptr);
  }
  // In the single-threaded mode: the default mode starts two threads per parser. Its calls fail
  // only when memory runs out.
  auto* parser = new Parser{myhtml_create(), myhtml_tree_create()};
  if (parser->myhtml == nullptr ||
      myhtml_init(parser->myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK ||
      parser->tree == nullptr || myhtml_tree_init(parser->tree, parser->myhtml) != MyHTML_STATUS_OK) {
    logging::Fatal("error while parsing HTML : cannot set up a parser");
  }
  return parser;
}

void giveBackParser(Parser* parser, std::size_t parsedBytes) {
  if (spareKeeperGone || spareParser != nullptr || parsedBytes > keptParserMaxBytes) {
    destroy(parser);
    return;
  }
  // Touching the keeper registers its destructor for this thread.
  static_cast<void>(&spareKeeper);
  // Cleaning resets the tree: its nodes, its compatibility mode and the element names it added.
  myhtml_tree_clean(parser->tree);
  spareParser = parser;
}

}  // namespace

std::string Element::Text() const {
  std::string out;
  appendText(ElementAccess::NodeOf(*this), out);
  return out;
}

std::optional<std::string> Element::Attr(std::string_view name) const {
  const Node* node = ElementAccess::NodeOf(*this);
  if (!isElement(node)) {
    return std::nullopt;
  }
  myhtml_tree_attr_t* a = firstAttr(node, name);
  if (a == nullptr) {
    return std::nullopt;
  }
  std::string value;
  appendWithoutNul(value, valueOf(a));
  return value;
}

std::vector<Element> Element::FindAll(const Selector& selector) const {
  const Node* node = ElementAccess::NodeOf(*this);
  const Query q = bind(selector, internals::treeOf(node));
  // The compounds that the element and its ancestors match count, as in the whole document.
  std::vector<const Node*> chain;
  for (const Node* n = node; n != nullptr; n = myhtml_node_parent(mut(n))) {
    chain.push_back(n);
  }
  std::size_t state = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (isElement(*it)) {
      state = advance(state, *it, q);
    }
  }
  return findBelow(node, state, q);
}

std::string Text(const std::vector<Element>& elements) {
  std::string out;
  for (const Element& e : elements) {
    appendText(ElementAccess::NodeOf(e), out);
  }
  return out;
}

std::optional<std::string> AttrOfFirst(const std::vector<Element>& elements, std::string_view name) {
  if (elements.empty()) {
    return std::nullopt;
  }
  return elements.front().Attr(name);
}

Document Document::Parse(std::string_view bytes) {
  const std::string_view page = withoutByteOrderMark(bytes);
  const std::optional<std::string> repaired = repairInputStream(page);
  const std::string_view input = repaired ? std::string_view(*repaired) : page;
  Parser* parser = takeParser();
  Document doc(parser, input.size());
  if (const std::optional<std::string> instead = parseUntilCutTag(parser->tree, input)) {
    // Those bytes end outside any tag.
    myhtml_tree_clean(parser->tree);
    parseUntilCutTag(parser->tree, *instead);
  }
  return doc;
}

Document::Document(Document&& other) noexcept
    : parser_(std::exchange(other.parser_, nullptr)), parsedBytes_(other.parsedBytes_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    Document old(std::move(*this));
    parser_ = std::exchange(other.parser_, nullptr);
    parsedBytes_ = other.parsedBytes_;
  }
  return *this;
}

Document::~Document() {
  if (parser_ != nullptr) {
    giveBackParser(parser_, parsedBytes_);
  }
}

std::vector<Element> Document::FindAll(const Selector& selector) const {
  const Node* doc = myhtml_tree_get_document(parser_->tree);
  return findBelow(doc, 0, bind(selector, parser_->tree));
}

}  // namespace html
