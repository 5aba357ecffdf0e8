#include "html/document.hpp"
#include "html/internals.hpp"
#include "html/library.hpp"
#include "html/selector.hpp"
#include "utils/ascii.hpp"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The queries of a parsed tree: selectors matched over it, and the texts and attributes read
// from its elements.
namespace html {

struct ElementAccess {
  static Element Of(const Node* n) { return Element(n); }
  static const Node* NodeOf(const Element& e) { return static_cast<const Node*>(e.node_); }
};

namespace {

enum class CaseRule { exact, ignoreAsciiCase };

bool same(std::string_view a, std::string_view b, CaseRule rule) {
  return rule == CaseRule::exact ? a == b : utils::ascii::EqualsIgnoringCase(a, b);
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

std::vector<Element> Document::FindAll(const Selector& selector) const {
  const Node* doc = myhtml_tree_get_document(parser_->tree);
  return findBelow(doc, 0, bind(selector, parser_->tree));
}

}  // namespace html
