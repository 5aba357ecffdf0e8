#pragma once

#include "feed/xml_input.hpp"

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the elements of a libxml2 tree without ever expanding an entity.
namespace feed::xml {

// A string of libxml2, empty when it is null.
inline std::string_view view(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// Which vocabulary an element belongs to, by namespace URI or, when a prefix was never declared
// (libxml2 then keeps "content:encoded" as the whole name), by its usual prefix.
enum class Vocabulary { plain, atom, dublinCore, iTunes, media, content, rdf, other };

struct Name {
  Vocabulary vocabulary = Vocabulary::other;
  std::string_view local;
};

Name nameOf(const xmlNode* element);

// The text that one item may gather in all; past it the item's texts are cut short.
class TextBudget {
 public:
  static constexpr std::size_t perItem = std::size_t{16} << 20;
  std::size_t Left() const { return left_; }
  void Spend(std::size_t n) { left_ -= n < left_ ? n : left_; }

 private:
  std::size_t left_ = perItem;
};

enum class Markup {
  drop,   // the text of the element and its descendants
  html,   // child elements written back as tags: an RSS description that holds raw XHTML
  xhtml,  // an Atom xhtml construct: its wrapping div dropped, every text escaped again
};

// The text of an element, as valid UTF-8 without NUL. White space around the element's own text is
// trimmed, but not inside a CDATA section, as the common feed readers do.
std::string text(const xmlNode* element, TextBudget& budget, Markup markup = Markup::drop);

// The value of an attribute without namespace, absent when the element lacks it.
std::optional<std::string> attribute(const xmlNode* element, std::string_view name, TextBudget& budget);

// A relative href resolved against the xml:base in scope and the document's address (RFC 3986),
// as far as they go; an absolute or empty one as it is.
std::string resolveReference(const xmlNode* element, const std::string& href);

}  // namespace feed::xml
