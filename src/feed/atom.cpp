// Atom 1.0 entries, and the Atom 0.3 names that still circulate (issued, modified, mode="escaped").
#include "feed/formats.hpp"
#include "feed/xml_tree.hpp"
#include "utils/ascii.hpp"
#include "utils/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

using xml::Markup;
using xml::Vocabulary;

bool isAtom(const xml::Name& name) {
  return name.vocabulary == Vocabulary::atom || name.vocabulary == Vocabulary::plain;
}

std::string decodeBase64(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  std::string out;
  out.reserve(s.size() * 3 / 4);
  unsigned int acc = 0;
  int bits = 0;
  for (const char c : s) {
    const int v = value(c);
    if (v < 0) {
      continue;  // line breaks and padding
    }
    acc = (acc << 6) | static_cast<unsigned int>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// A text construct: type "text" (the default), "html" or "xhtml"; Atom 0.3 said mode="escaped",
// "xml" or "base64". html gives the markup as the feed escaped it, xhtml the markup inside its div.
std::string textConstruct(const xmlNode* element, xml::TextBudget& budget) {
  const std::string type = utils::ascii::Lowered(xml::attribute(element, "type", budget).value_or("text"));
  const std::string mode = utils::ascii::Lowered(xml::attribute(element, "mode", budget).value_or(""));
  if (mode == "base64") {
    return utils::RepairUtf8(decodeBase64(xml::text(element, budget)));
  }
  if (type.find("xhtml") != std::string::npos || mode == "xml") {
    return xml::text(element, budget, Markup::xhtml);
  }
  if (type.find("html") != std::string::npos || mode == "escaped") {
    return xml::text(element, budget, Markup::html);
  }
  return xml::text(element, budget);
}

}  // namespace

bool isAtomEntry(const xml::Name& name) {
  return isAtom(name) && name.local == "entry";
}

Item readAtomEntry(const xmlNode* entry) {
  xml::TextBudget budget;
  Item item;
  bool haveLink = false;
  bool haveAuthor = false;
  std::optional<std::string> published;
  std::optional<std::string> issued;  // Atom 0.3's name, read only when published gives no time
  for (const xmlNode* c = entry->children; c != nullptr && budget.Left() > 0; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    const xml::Name name = xml::nameOf(c);
    if (!isAtom(name)) {
      continue;
    }
    const std::string_view local = name.local;
    if (local == "title") {
      item.title = textConstruct(c, budget);
    } else if (local == "summary") {
      item.description = textConstruct(c, budget);
    } else if (local == "link") {
      const std::string rel = xml::attribute(c, "rel", budget).value_or("alternate");
      const std::string href = xml::resolveReference(c, xml::attribute(c, "href", budget).value_or(""));
      if (rel == "alternate" && !haveLink) {
        item.link = href;  // the first alternate link is the entry's page
        haveLink = true;
      } else if (rel == "enclosure") {
        item.enclosures.push_back(href);
      }
    } else if (local == "published" && !published) {
      published = xml::text(c, budget);
    } else if (local == "issued" && !issued) {
      issued = xml::text(c, budget);
    } else if (local == "author" && !haveAuthor) {
      haveAuthor = true;
      item.authorName = "";
      for (const xmlNode* n = c->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xml::nameOf(n).local == "name") {
          item.authorName = xml::text(n, budget);
          break;
        }
      }
    } else if (local == "category") {
      std::optional<std::string> category = categoryText(c, budget);
      if (category) {
        item.categories.push_back(std::move(*category));
      }
    }
  }
  // Only the published time counts: an entry that was merely updated has no publication date.
  if (published) {
    item.published = ParseDate(*published);
  }
  if (!item.published && issued) {
    item.published = ParseDate(*issued);
  }
  return item;
}

}  // namespace feed
