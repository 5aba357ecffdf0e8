#pragma once

#include "utils/result.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// HTML documents parsed by the HTML standard's tree construction, queried by CSS selectors.
namespace html {

// A longer document is a parse failure, and the page fetcher reads no longer body. Article pages
// are about 150 KB and week pages 18 KB; the parse of a page costs the library up to a hundred
// times its bytes, which the caps of the tree bound (see README.md).
inline constexpr std::size_t maxDocumentBytes = std::size_t{4} << 20;

struct SelectorPart;
// The HTML library's parser and tree, and the gate to an element's node: both known to the
// files of this folder alone, so that no type of the library shows outside it.
struct Parser;
struct ElementAccess;

// A compiled selector: element names, classes, ids, compounds of them and the descendant
// combinator. Anything else is refused when it is compiled.
class Selector {
 public:
  static utils::Result<Selector> Parse(std::string_view text);
  // For selectors written in the code: a selector that does not compile ends the process.
  explicit Selector(std::string_view text);

  const std::string& Text() const { return text_; }
  const std::vector<SelectorPart>& Parts() const { return *parts_; }

 private:
  Selector() = default;
  std::string text_;
  std::shared_ptr<const std::vector<SelectorPart>> parts_;
};

// An element of a document; valid while its document lives.
class Element {
 public:
  // All text inside the element, descendants included, white space unchanged.
  std::string Text() const;
  // The attribute's value, absent when the element lacks it.
  std::optional<std::string> Attr(std::string_view name) const;
  // Every element inside this one (not itself) that matches, in document order.
  std::vector<Element> FindAll(const Selector& selector) const;

  // The same element of the same document.
  bool operator==(const Element&) const = default;
  // Some total order of elements, for sets of them; not the document order.
  friend bool operator<(const Element& a, const Element& b) {
    return std::less<const void*>{}(a.node_, b.node_);
  }

 private:
  friend struct ElementAccess;
  explicit Element(const void* node) : node_(node) {}
  const void* node_;  // the library's node
};

// The text of a set of elements: their texts run together in order with nothing between.
std::string Text(const std::vector<Element>& elements);
// The attribute of the first element, absent when there is none or it lacks the attribute.
std::optional<std::string> AttrOfFirst(const std::vector<Element>& elements, std::string_view name);

// A parsed document. Owned by its caller; movable, not copyable.
class Document {
 public:
  // Parses the bytes as a whole document, without any character-set conversion: a UTF-8
  // byte-order mark that opens them is dropped, each byte that is not valid UTF-8 becomes one
  // U+FFFD, every valid character stays, and no text or attribute value holds a NUL. Elements
  // past the tree's depth cap are attached at that depth. Fails, saying which, for a document
  // longer than maxDocumentBytes, one past the caps of the tree (its elements, the parser's
  // memory), and when memory runs out.
  static utils::Result<Document> Parse(std::string_view bytes);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // Every element that matches, in document order, each once.
  std::vector<Element> FindAll(const Selector& selector) const;
  // Calls visit(position, element) for each match in document order, from position 0.
  template <typename Visit>
  void Each(const Selector& selector, Visit&& visit) const {
    std::size_t i = 0;
    for (const Element& e : FindAll(selector)) {
      visit(i++, e);
    }
  }

 private:
  Document(Parser* parser, std::size_t parsedBytes) : parser_(parser), parsedBytes_(parsedBytes) {}
  // The tree keeps copies of every text and name, so the parsed bytes are not kept.
  Parser* parser_ = nullptr;
  std::size_t parsedBytes_ = 0;
};

}  // namespace html
