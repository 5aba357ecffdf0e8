#include "html/document.hpp"

#include "html/selector.hpp"

#include <gumbo.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace html {
namespace {


bool isElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector* childrenOf(const GumboNode* n) {
  if (isElement(n)) {
    return &n->v.element.children;
  }
  if (n->type == GUMBO_NODE_DOCUMENT) {
    return &n->v.document.children;
  }
  return nullptr;
}

const GumboNode* child(const GumboVector* v, unsigned i) {
  return static_cast<const GumboNode*>(v->data[i]);
}

bool isAsciiWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

enum class CaseRule { Exact, IgnoreAsciiCase };

bool same(std::string_view a, std::string_view b, CaseRule rule) {
  return rule == CaseRule::Exact ? a == b : equalsIgnoringAsciiCase(a, b);
}

const char* attrValue(const GumboNode* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a != nullptr ? a->value : nullptr;
}

bool nameMatches(const GumboNode* n, const SelectorPart& part) {
  const GumboElement& e = n->v.element;
  if (part.tag != GUMBO_TAG_UNKNOWN || e.tag != GUMBO_TAG_UNKNOWN) {
    return part.tag == e.tag;
  }
  // Elements that gumbo does not know keep only their source text ("<my-widget a=b>").
  GumboStringPiece piece = e.original_tag;
  if (piece.length == 0) {
    return false;
  }
  gumbo_tag_from_original_text(&piece);
  return equalsIgnoringAsciiCase(std::string_view(piece.data, piece.length), part.name);
}

bool hasClass(std::string_view classes, std::string_view wanted, CaseRule rule) {
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && isAsciiWhite(classes[i])) {
      ++i;
    }
    std::size_t start = i;
    while (i < classes.size() && !isAsciiWhite(classes[i])) {
      ++i;
    }
    if (i > start && same(classes.substr(start, i - start), wanted, rule)) {
      return true;
    }
  }
  return false;
}

bool matches(const GumboNode* n, const SelectorPart& part, CaseRule rule) {
  if (!part.name.empty() && !nameMatches(n, part)) {
    return false;
  }
  if (!part.ids.empty()) {
    const char* id = attrValue(n, "id");
    if (id == nullptr) {
      return false;
    }
    for (const std::string& wanted : part.ids) {
      if (!same(id, wanted, rule)) {
        return false;
      }
    }
  }
  if (!part.classes.empty()) {
    const char* classes = attrValue(n, "class");
    if (classes == nullptr) {
      return false;
    }
    for (const std::string& wanted : part.classes) {
      if (!hasClass(classes, wanted, rule)) {
        return false;
      }
    }
  }
  return true;
}

const GumboNode* documentOf(const GumboNode* n) {
  while (n->parent != nullptr) {
    n = n->parent;
  }
  return n;
}

// Class names and ids are compared without ASCII case in quirks mode, as browsers do.
CaseRule caseRuleOf(const GumboNode* n) {
  const GumboNode* doc = documentOf(n);
  return doc->type == GUMBO_NODE_DOCUMENT && doc->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS
             ? CaseRule::IgnoreAsciiCase
             : CaseRule::Exact;
}

// With the descendant combinator only, the leftmost compounds can be matched greedily on the way
// down: `state` counts the compounds already matched by ancestors, and an element matches when
// all but the last are matched above it and it matches the last. This gives what right-to-left
// matching gives, in one pass, however deep the page is.
std::size_t advance(std::size_t state, const GumboNode* n, const std::vector<SelectorPart>& parts,
                    CaseRule rule) {
  if (state + 1 < parts.size() && matches(n, parts[state], rule)) {
    return state + 1;
  }
  return state;
}

std::vector<Element> findBelow(const GumboNode* scope, std::size_t scopeState,
                               const std::vector<SelectorPart>& parts, CaseRule rule) {
  std::vector<Element> found;
  std::vector<std::pair<const GumboNode*, std::size_t>> stack;  // node, state of its ancestors
  auto pushChildren = [&stack](const GumboNode* n, std::size_t state) {
    const GumboVector* kids = childrenOf(n);
    for (unsigned i = kids->length; i-- > 0;) {
      if (isElement(child(kids, i))) {
        stack.emplace_back(child(kids, i), state);
      }
    }
  };
  pushChildren(scope, scopeState);
  while (!stack.empty()) {
    auto [n, state] = stack.back();
    stack.pop_back();
    if (state + 1 == parts.size() && matches(n, parts.back(), rule)) {
      found.emplace_back(n);
    }
    pushChildren(n, advance(state, n, parts, rule));
  }
  return found;
}

void appendText(const GumboNode* root, std::string& out) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        out += n->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
      case GUMBO_NODE_DOCUMENT: {
        const GumboVector* kids = childrenOf(n);
        for (unsigned i = kids->length; i-- > 0;) {
          stack.push_back(child(kids, i));
        }
        break;
      }
      case GUMBO_NODE_COMMENT:
        break;
    }
  }
}

// gumbo frees its tree recursively, one stack frame per level, which a page nested deep enough
// overflows. Hanging every node directly under the document first leaves it a tree of depth one.
void flatten(GumboOutput* output, const GumboOptions& options) {
  GumboNode* doc = output->document;
  std::vector<GumboNode*> all;
  std::vector<GumboNode*> stack;
  for (unsigned i = 0; i < doc->v.document.children.length; ++i) {
    stack.push_back(static_cast<GumboNode*>(doc->v.document.children.data[i]));
  }
  while (!stack.empty()) {
    GumboNode* n = stack.back();
    stack.pop_back();
    all.push_back(n);
    if (isElement(n)) {
      GumboVector& kids = n->v.element.children;
      for (unsigned i = 0; i < kids.length; ++i) {
        stack.push_back(static_cast<GumboNode*>(kids.data[i]));
      }
      kids.length = 0;  // the array itself is still freed with its element
    }
  }
  void* list = options.allocator(options.userdata, (all.empty() ? 1 : all.size()) * sizeof(void*));
  if (list == nullptr) {
    std::abort();
  }
  if (!all.empty()) {
    std::memcpy(list, all.data(), all.size() * sizeof(void*));
  }
  GumboVector& top = doc->v.document.children;
  options.deallocator(options.userdata, top.data);
  top.data = static_cast<void**>(list);
  top.length = static_cast<unsigned>(all.size());
  top.capacity = top.length;
}

}  // namespace

// Every block that gumbo holds for one document, each behind a link to its neighbours, so that
// freeing one costs no search. gumbo 0.10.1 does not free all it allocates (a DOCTYPE met inside
// <noscript> in the head keeps its strings), so what is still here when the document goes is
// freed with it.
struct Document::Blocks {
  struct alignas(std::max_align_t) Link {
    Link* prev;
    Link* next;
  };
  Link ring{&ring, &ring};

  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    while (ring.next != &ring) {
      release(ring.next + 1);
    }
  }

  void* allocate(std::size_t size) {
    auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + size));
    if (link == nullptr) {
      return nullptr;
    }
    link->prev = &ring;
    link->next = ring.next;
    ring.next->prev = link;
    ring.next = link;
    return link + 1;
  }

  void release(void* block) {
    if (block == nullptr) {
      return;
    }
    Link* link = static_cast<Link*>(block) - 1;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    std::free(link);
  }

  // The same options serve parsing and freeing, so that every block goes back where it came from.
  GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = [](void* blocks, std::size_t size) { return static_cast<Blocks*>(blocks)->allocate(size); };
    o.deallocator = [](void* blocks, void* block) { static_cast<Blocks*>(blocks)->release(block); };
    o.userdata = this;
    // Recording errors costs gigabytes on broken pages (20,000 unclosed <div> take 3 GB).
    o.max_errors = 0;
    return o;
  }
};

std::string Element::Text() const {
  std::string out;
  appendText(node_, out);
  return out;
}

std::optional<std::string> Element::Attr(std::string_view name) const {
  if (!isElement(node_)) {
    return std::nullopt;
  }
  const GumboVector& attrs = node_->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (name == a->name) {
      return std::string(a->value);
    }
  }
  return std::nullopt;
}

std::vector<Element> Element::FindAll(const Selector& selector) const {
  const std::vector<SelectorPart>& parts = selector.parts();
  CaseRule rule = caseRuleOf(node_);
  // The compounds that the element and its ancestors match count, as in the whole document.
  std::vector<const GumboNode*> chain;
  for (const GumboNode* n = node_; n != nullptr; n = n->parent) {
    chain.push_back(n);
  }
  std::size_t state = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (isElement(*it)) {
      state = advance(state, *it, parts, rule);
    }
  }
  if (childrenOf(node_) == nullptr) {
    return {};
  }
  return findBelow(node_, state, parts, rule);
}

std::string Text(const std::vector<Element>& elements) {
  std::string out;
  for (const Element& e : elements) {
    appendText(e.node(), out);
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
  // gumbo keeps pointers into the source (the text of unknown tags), so the document holds a copy.
  return ParseOwned(std::string(bytes));
}

Document Document::ParseOwned(std::string bytes) {
  auto source = std::make_unique<std::string>(std::move(bytes));
  auto blocks = std::make_unique<Blocks>();
  const GumboOptions options = blocks->options();
  GumboOutput* output = gumbo_parse_with_options(&options, source->data(), source->size());
  Document doc(output);
  doc.source_ = std::move(source);
  doc.blocks_ = std::move(blocks);
  return doc;
}

Document::Document(GumboOutput* output) : output_(output) {}

Document::Document(Document&& other) noexcept
    : output_(std::exchange(other.output_, nullptr)),
      source_(std::move(other.source_)),
      blocks_(std::move(other.blocks_)) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    Document old(std::move(*this));
    output_ = std::exchange(other.output_, nullptr);
    source_ = std::move(other.source_);
    blocks_ = std::move(other.blocks_);
  }
  return *this;
}

// blocks_ goes after this body and frees whatever gumbo left allocated.
Document::~Document() {
  if (output_ != nullptr) {
    const GumboOptions options = blocks_->options();
    flatten(output_, options);
    gumbo_destroy_output(&options, output_);
  }
}

std::vector<Element> Document::FindAll(const Selector& selector) const {
  const GumboNode* doc = output_->document;
  return findBelow(doc, 0, selector.parts(), caseRuleOf(doc));
}

}  // namespace html
