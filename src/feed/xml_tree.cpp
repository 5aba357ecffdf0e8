/*
 * Turns nodes of a parsed feed into plain values: a vocabulary and local name, a text, an
 * attribute value, an absolute link. Texts and attribute values are gathered by a Collector, which
 * cuts them at the caller's TextBudget, trims the outer blanks and repairs the UTF-8 as it
 * finishes. One budget passed to successive calls therefore limits them together, and a later call
 * may get less or nothing. The tree itself is only read, and its ancestors must still be in place
 * when a link is resolved.
 */
#include "feed/xml_tree.hpp"

#include "url/url.hpp"
#include "utils/ascii.hpp"
#include "utils/text.hpp"

#include <libxml/entities.h>

#include <cstring>
#include <string>
#include <string_view>

namespace feed::xml {
namespace {

// The match is exact, case included: "Atom" gives other. nameOf comes here when a prefix is
// undeclared or its URI is unknown.
Vocabulary byPrefix(std::string_view prefix) {
  if (prefix == "atom")
    return Vocabulary::atom;
  if (prefix == "dc")
    return Vocabulary::dublinCore;
  if (prefix == "itunes")
    return Vocabulary::iTunes;
  if (prefix == "media")
    return Vocabulary::media;
  if (prefix == "content")
    return Vocabulary::content;
  if (prefix == "rdf")
    return Vocabulary::rdf;
  return Vocabulary::other;
}

// The result other sends nameOf on to the prefix. The RSS namespaces give plain, so their elements
// compare equal to those of a feed without a namespace.
Vocabulary byUri(std::string_view uri) {
  if (uri == "http://www.w3.org/2005/Atom" || uri == "http://purl.org/atom/ns#")
    return Vocabulary::atom;
  if (uri == "http://purl.org/dc/elements/1.1/")
    return Vocabulary::dublinCore;
  // Apple's own documentation spells the path in two cases.
  if (utils::ascii::EqualsIgnoringCase(uri, "http://www.itunes.com/dtds/podcast-1.0.dtd"))
    return Vocabulary::iTunes;
  if (uri == "http://search.yahoo.com/mrss/" || uri == "http://search.yahoo.com/mrss")
    return Vocabulary::media;
  if (uri == "http://purl.org/rss/1.0/modules/content/")
    return Vocabulary::content;
  if (uri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#")
    return Vocabulary::rdf;
  if (uri == "http://purl.org/rss/1.0/" || uri == "http://my.netscape.com/rdf/simple/0.9/" ||
      uri == "http://backend.userland.com/rss2" || uri == "http://blogs.law.harvard.edu/tech/rss") {
    return Vocabulary::plain;
  }
  return Vocabulary::other;
}

bool isBlankText(const xmlChar* s) {
  for (const char c : view(s)) {
    if (!utils::ascii::IsXmlSpace(c)) {
      return false;
    }
  }
  return true;
}

// Needed even when the tree holds valid UTF-8, since Collector::Raw counts bytes and may cut a
// character in two.
std::string clean(std::string_view s) {
  return isCleanUtf8(s) ? std::string(s) : utils::RepairUtf8(s);
}

// Collects text into one string within the item's budget.
class Collector {
 public:
  explicit Collector(TextBudget& budget) : budget_(budget) {}

  bool Full() const { return budget_.Left() == 0; }

  // What does not fit is dropped without a sign, and only the bytes kept are spent. Tags and
  // blanks that Finish later trims count too.
  void Raw(std::string_view s) {
    const std::size_t n = s.size() < budget_.Left() ? s.size() : budget_.Left();
    out_.append(s.data(), n);
    budget_.Spend(n);
  }

  void Escaped(std::string_view s, bool inAttribute) {
    // Start of the stretch not yet written. For "a<b" the "<" at 1 writes "a" and "&lt;" and moves
    // run to 2; the last call writes "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char* entity = nullptr;
      switch (s[i]) {
        case '&':
          entity = "&amp;";
          break;
        case '<':
          entity = "&lt;";
          break;
        case '>':
          entity = "&gt;";
          break;
        case '"':
          entity = inAttribute ? "&quot;" : nullptr;
          break;
        default:
          break;
      }
      if (entity != nullptr) {
        Raw(s.substr(run, i - run));
        Raw(entity);
        run = i + 1;
      }
    }
    Raw(s.substr(run));
  }

  void Append(std::string_view s, bool escape) {
    if (escape) {
      Escaped(s, false);
    } else {
      Raw(s);
    }
  }

  // Widens the one range that Finish must not trim, from the first CDATA section to the end of the
  // last. A newline, a section holding " x " and another newline give the range 1 to 4, so both
  // newlines go and the blanks around x stay.
  void MarkKept(std::size_t from) {
    keepFrom_ = from < keepFrom_ ? from : keepFrom_;
    keepTo_ = out_.size() > keepTo_ ? out_.size() : keepTo_;
  }

  std::size_t Size() const { return out_.size(); }

  std::string Finish() {
    std::size_t b = 0;
    std::size_t e = out_.size();
    while (b < e && b < keepFrom_ && utils::ascii::IsXmlSpace(out_[b])) {
      ++b;
    }
    while (e > b && e > keepTo_ && utils::ascii::IsXmlSpace(out_[e - 1])) {
      --e;
    }
    return clean(std::string_view(out_).substr(b, e - b));
  }

 private:
  TextBudget& budget_;
  std::string out_;
  // With no section marked, these values hold back neither loop of Finish, and blanks are trimmed
  // at both ends.
  std::size_t keepFrom_ = std::string::npos;
  std::size_t keepTo_ = 0;
};

void attributeText(const xmlAttr* attr, Collector& out, bool escape) {
  // libxml2 keeps an attribute's value as child nodes. Entity references among them are passed
  // over, so they add nothing.
  for (const xmlNode* n = attr->children; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE) {
      escape ? out.Escaped(view(n->content), true) : out.Raw(view(n->content));
    }
  }
}

std::string qualifiedName(const xmlNode* n) {
  std::string name;
  if (n->ns != nullptr && n->ns->prefix != nullptr) {
    name += view(n->ns->prefix);
    name += ':';
  }
  name += view(n->name);
  return name;
}

void openTag(const xmlNode* n, Collector& out) {
  out.Raw("<");
  out.Raw(qualifiedName(n));
  for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    out.Raw(" ");
    if (a->ns != nullptr && a->ns->prefix != nullptr) {
      out.Raw(view(a->ns->prefix));
      out.Raw(":");
    }
    out.Raw(view(a->name));
    out.Raw("=\"");
    attributeText(a, out, true);
    out.Raw("\"");
  }
  // A childless element is closed here; text() does not descend into it and so writes no end tag.
  // The two tests of children must agree.
  out.Raw(n->children == nullptr ? "/>" : ">");
}

void closeTag(const xmlNode* n, Collector& out) {
  out.Raw("</");
  out.Raw(qualifiedName(n));
  out.Raw(">");
}

// An xhtml construct wraps its content in one div, which is not part of the text.
const xmlNode* xhtmlContent(const xmlNode* element) {
  const xmlNode* div = nullptr;
  for (const xmlNode* n = element->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      // A second element, or a first one that is no div, means there is no wrapper: the element
      // itself is returned and nothing is lost. The name carries no declared prefix, so a bound
      // "xhtml:div" matches too.
      if (div != nullptr || view(n->name) != "div") {
        return element;
      }
      div = n;
    } else if (n->type != XML_TEXT_NODE || !isBlankText(n->content)) {
      return element;
    }
  }
  return div != nullptr ? div : element;
}

}  // namespace

// The local name points into the tree and lasts only as long as the node. An undeclared
// "content:encoded" is split at its colon into content and "encoded".
Name nameOf(const xmlNode* element) {
  Name name;
  const std::string_view full = view(element->name);
  if (element->ns != nullptr && element->ns->href != nullptr) {
    name.vocabulary = byUri(view(element->ns->href));
    if (name.vocabulary == Vocabulary::other) {
      // An unknown URI is judged by its prefix; as a default namespace it counts as plain.
      name.vocabulary =
          element->ns->prefix != nullptr ? byPrefix(view(element->ns->prefix)) : Vocabulary::plain;
    }
    name.local = full;
    return name;
  }
  const std::size_t colon = full.find(':');
  if (colon == std::string_view::npos) {
    name.vocabulary = Vocabulary::plain;
    name.local = full;
  } else {
    name.vocabulary = byPrefix(full.substr(0, colon));
    name.local = full.substr(colon + 1);
  }
  return name;
}

std::string text(const xmlNode* element, TextBudget& budget, Markup markup) {
  Collector out(budget);
  const xmlNode* top = markup == Markup::xhtml ? xhtmlContent(element) : element;
  const xmlNode* n = top->children;
  // Levels below top, 0 for its own children. The walk uses parent links in place of recursion, so
  // deep nesting takes no call stack.
  int depth = 0;
  while (n != nullptr && !out.Full()) {
    // In html mode the element's own text is already markup and goes out raw. Text inside a child
    // stands between tags written back here, so a decoded "1 < 2" in it must become "1 &lt; 2"
    // again.
    const bool escape = markup == Markup::xhtml || (markup == Markup::html && depth > 0);
    bool descend = false;
    switch (n->type) {
      case XML_TEXT_NODE:
        out.Append(view(n->content), escape);
        break;
      case XML_CDATA_SECTION_NODE: {
        const std::size_t from = out.Size();
        out.Append(view(n->content), escape);
        out.MarkKept(from);
        break;
      }
      case XML_ENTITY_REF_NODE: {
        // Only the predefined entities; a declared one is never expanded (no entity bombs).
        const auto* entity = reinterpret_cast<const xmlEntity*>(n->children);
        // The children of a reference point to the entity's declaration, not to content, hence the
        // cast and no descent. It is null for an undeclared entity.
        if (entity != nullptr && entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
          out.Append(view(entity->content), escape);
        }
        break;
      }
      case XML_ELEMENT_NODE:
        if (markup != Markup::drop) {
          openTag(n, out);
        }
        descend = n->children != nullptr;
        break;
      default:
        break;
    }
    if (descend) {
      n = n->children;
      ++depth;
      continue;
    }
    // After a last child, climbs until a node has a next sibling, closing each element left: the x
    // in <p><b>x</b></p> writes </b>, then </p>. The depth test keeps the walk from leaving top
    // for its siblings.
    while (n != nullptr && n->next == nullptr && depth > 0) {
      n = n->parent;
      --depth;
      if (markup != Markup::drop) {
        closeTag(n, out);
      }
    }
    n = n != nullptr ? n->next : nullptr;
  }
  return out.Finish();
}

std::optional<std::string> attribute(const xmlNode* element, std::string_view name, TextBudget& budget) {
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    // An attribute in a namespace is skipped even if its local name matches. An empty value is
    // returned as an empty string, not as absent.
    if (a->ns == nullptr && view(a->name) == name) {
      Collector out(budget);
      attributeText(a, out, false);
      return out.Finish();
    }
  }
  return std::nullopt;
}

std::string resolveReference(const xmlNode* element, const std::string& href) {
  // The blanks around an address are no part of it: " http://a.example/" is absolute, and stays
  // as the feed wrote it.
  const std::string_view reference = url::WithoutOuterBlanks(href);
  if (reference.empty() || url::HasScheme(reference)) {
    return href;
  }
  // The xml:base of the element and of each ancestor, innermost first, then the document's URL.
  std::vector<std::string> bases;
  for (const xmlNode* n = element; n != nullptr; n = n->parent) {
    if (n->type != XML_ELEMENT_NODE) {
      continue;
    }
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
      if (a->ns != nullptr && view(a->ns->href) == view(XML_XML_NAMESPACE) && view(a->name) == "base") {
        // A budget of its own, so that resolving a link takes nothing from the item's texts.
        TextBudget budget;
        Collector value(budget);
        attributeText(a, value, false);
        bases.emplace_back(url::WithoutOuterBlanks(value.Finish()));
      }
    }
  }
  std::string base =
      element->doc != nullptr && element->doc->URL != nullptr ? clean(view(element->doc->URL)) : "";
  // Runs from the outermost base to the innermost, each resolved against the result so far: "b/"
  // outside and "c/" inside add b/ and then c/. A base with a scheme replaces all that came before
  // it.
  for (auto b = bases.rbegin(); b != bases.rend(); ++b) {
    base = base.empty() || url::HasScheme(*b) ? *b : url::Resolve(base, *b);
  }
  return base.empty() ? href : url::Resolve(base, reference);
}

}  // namespace feed::xml
