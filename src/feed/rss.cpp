// RSS 0.9x, 1.0 (rdf:RDF, items beside the channel) and 2.0 items, with the Dublin Core, iTunes
// and embedded Atom elements that stand in for missing core ones.
#include "feed/formats.hpp"
#include "feed/xml_tree.hpp"
#include "utils/ascii.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

using xml::Markup;
using xml::Vocabulary;

// Returns a view into the caller's text, so it must not outlive that text. Text that is all white
// space gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && utils::ascii::IsXmlSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && utils::ascii::IsXmlSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool looksLikeAddress(std::string_view s) {
  return s.find('@') != std::string_view::npos && s.find(' ') == std::string_view::npos;
}

// The last non-empty value wins. An empty repeat leaves the earlier text in place, so
// "<title>A</title><title/>" still gives "A".
void setIfNonEmpty(std::optional<std::string>& slot, std::string value) {
  if (!value.empty()) {
    slot = std::move(value);
  }
}

// The first non-empty value wins, and later ones are dropped. The sources that serve as fall-backs
// use this rule, the core elements the one above.
void setFirst(std::optional<std::string>& slot, std::string value) {
  if (!slot && !value.empty()) {
    slot = std::move(value);
  }
}

// What one item's elements say, before the fall-backs are applied.
struct RssFields {
  // The optionals are filled only through setIfNonEmpty and setFirst, so one that is set holds
  // non-empty text. The fall-backs rely on this and test only whether a slot is set.
  std::optional<std::string> title, description, link, pubDate, author;
  std::optional<std::string> dcTitle, dcDescription, dcDate, dcAuthor, dcCreator;
  std::optional<std::string> itunesAuthor, itunesImage, itunesSummary, itunesKeywords;
  std::optional<std::string> atomPublished, atomAuthor, atomLink;
  std::vector<std::string> categories, dcSubjects, atomTerms, enclosures;
};

void readPlain(const xmlNode* c, std::string_view local, RssFields& f, xml::TextBudget& budget) {
  // A repeated core element replaces the earlier one, as common readers do (the last link wins).
  if (local == "title") {
    setIfNonEmpty(f.title, xml::text(c, budget));
  } else if (local == "description") {
    setIfNonEmpty(f.description, xml::text(c, budget, Markup::html));
  } else if (local == "link") {
    std::string link = xml::text(c, budget);
    // An element without text, such as <link href="..."/>, gives its address in the attribute
    // instead.
    if (link.empty()) {
      link = xml::attribute(c, "href", budget).value_or("");
    }
    setIfNonEmpty(f.link, xml::resolveReference(c, link));
  } else if (local == "pubDate") {
    setIfNonEmpty(f.pubDate, xml::text(c, budget));
  } else if (local == "author") {
    setIfNonEmpty(f.author, xml::text(c, budget));
  } else if (local == "category") {
    f.categories.push_back(xml::text(c, budget));
  } else if (local == "enclosure") {
    f.enclosures.push_back(xml::attribute(c, "url", budget).value_or(""));
  }
}

void readDublinCore(const xmlNode* c, std::string_view local, RssFields& f, xml::TextBudget& budget) {
  if (local == "title") {
    setFirst(f.dcTitle, xml::text(c, budget));
  } else if (local == "description") {
    setFirst(f.dcDescription, xml::text(c, budget, Markup::html));
  } else if (local == "date") {
    setFirst(f.dcDate, xml::text(c, budget));
  } else if (local == "author") {
    setFirst(f.dcAuthor, xml::text(c, budget));
  } else if (local == "creator") {
    setFirst(f.dcCreator, xml::text(c, budget));
  } else if (local == "subject") {
    f.dcSubjects.push_back(xml::text(c, budget));
  }
}

void readITunes(const xmlNode* c, std::string_view local, RssFields& f, xml::TextBudget& budget) {
  if (local == "author") {
    setFirst(f.itunesAuthor, xml::text(c, budget));
  } else if (local == "image") {
    std::string href = xml::attribute(c, "href", budget).value_or("");
    // The href attribute comes first; the element's text is read only when href is missing or
    // empty.
    setFirst(f.itunesImage, href.empty() ? xml::text(c, budget) : std::move(href));
  } else if (local == "summary") {
    setFirst(f.itunesSummary, xml::text(c, budget, Markup::html));
  } else if (local == "keywords") {
    setFirst(f.itunesKeywords, xml::text(c, budget));
  }
}

void readAtom(const xmlNode* c, std::string_view local, RssFields& f, xml::TextBudget& budget) {
  if (local == "published") {
    setFirst(f.atomPublished, xml::text(c, budget));
  } else if (local == "author") {
    // The name sits one level down, in a child of the author element. It is matched by local name
    // alone, whatever its vocabulary, and the first non-empty one is kept.
    for (const xmlNode* n = c->children; n != nullptr; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && xml::nameOf(n).local == "name") {
        setFirst(f.atomAuthor, xml::text(n, budget));
      }
    }
  } else if (local == "link" && !f.atomLink) {
    // A link without rel counts as "alternate", as Atom defines it. Links with another rel, such
    // as "self", must not become the item's link.
    const std::string rel = xml::attribute(c, "rel", budget).value_or("alternate");
    if (rel == "alternate") {
      setFirst(f.atomLink, xml::resolveReference(c, xml::attribute(c, "href", budget).value_or("")));
    }
  } else if (local == "category") {
    std::optional<std::string> category = categoryText(c, budget);
    // A category without a term adds nothing to the list.
    if (category) {
      f.atomTerms.push_back(std::move(*category));
    }
  }
}

// Tries the texts in the order given and returns the first that parses. A text that is set but
// that ParseDate rejects does not end the search: an unreadable pubDate still lets dcDate be used.
std::optional<utils::DateTime> firstDate(std::initializer_list<const std::optional<std::string>*> texts) {
  for (const std::optional<std::string>* text : texts) {
    if (*text) {
      std::optional<utils::DateTime> date = ParseDate(**text);
      if (date) {
        return date;
      }
    }
  }
  return std::nullopt;
}

RssFields readFields(const xmlNode* element) {
  // One budget is shared by all the elements of an item. Once nothing is left of it the loop below
  // stops, and the children that follow are not read.
  xml::TextBudget budget;
  RssFields f;
  for (const xmlNode* c = element->children; c != nullptr && budget.Left() > 0; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    const xml::Name name = xml::nameOf(c);
    // The vocabulary must be told apart before the local name: "title" and "author" occur in
    // several of them, and each goes to its own slot so that readRssItem can rank them.
    switch (name.vocabulary) {
      case Vocabulary::plain:
        readPlain(c, name.local, f, budget);
        break;
      case Vocabulary::dublinCore:
        readDublinCore(c, name.local, f, budget);
        break;
      case Vocabulary::iTunes:
        readITunes(c, name.local, f, budget);
        break;
      case Vocabulary::atom:
        readAtom(c, name.local, f, budget);
        break;
      default:
        break;
    }
  }
  return f;
}

// The core author first, then Dublin Core's, then iTunes', then embedded Atom's; only the texts
// that may hold an address are read for the person's name.
std::optional<std::string> authorOf(const RssFields& f) {
  if (f.author) {
    return personName(*f.author);
  }
  if (f.dcAuthor) {
    return personName(*f.dcAuthor);
  }
  if (f.dcCreator) {
    return personName(*f.dcCreator);
  }
  if (f.itunesAuthor) {
    return *f.itunesAuthor;
  }
  return f.atomAuthor;
}

// iTunes keywords are one text of comma-separated words.
void appendKeywords(std::string_view keywords, std::vector<std::string>& categories) {
  for (;;) {
    const std::size_t comma = keywords.find(',');
    // After the last comma, find gives npos and substr takes the rest, so the final keyword needs
    // no case of its own. "a, b,,c" gives "a", "b" and "c": blank entries are skipped.
    const std::string_view keyword = trimmed(keywords.substr(0, comma));
    if (!keyword.empty()) {
      categories.emplace_back(keyword);
    }
    if (comma == std::string_view::npos) {
      return;
    }
    keywords.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string personName(std::string_view text) {
  const std::string_view s = trimmed(text);
  if (s.size() > 2 && s.back() == ')') {
    const std::size_t open = s.rfind('(');
    if (open != std::string_view::npos) {
      const std::string_view outer = trimmed(s.substr(0, open));
      // The 2 stands for the two parentheses. In "J (a@b)" the size is 7 and open is 2, which
      // leaves the 3 characters of "a@b". When neither side looks like an address, as in "John Doe
      // (Editor)", the text falls through and is returned whole.
      const std::string_view inner = trimmed(s.substr(open + 1, s.size() - open - 2));
      if (looksLikeAddress(outer) && !inner.empty()) {
        return std::string(inner);  // "jdoe@example.com (John Doe)"
      }
      if (looksLikeAddress(inner) && !outer.empty()) {
        return std::string(outer);  // "John Doe (jdoe@example.com)"
      }
    }
  }
  if (s.size() > 2 && s.back() == '>') {
    const std::size_t open = s.rfind('<');
    if (open != std::string_view::npos && looksLikeAddress(s.substr(open + 1, s.size() - open - 2))) {
      std::string_view name = trimmed(s.substr(0, open));
      // Quotes around the name are dropped: "Doe, John" in quotes before the address gives Doe,
      // John. The size check keeps a lone quote from counting as both the opening and the closing
      // one.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      return std::string(name);  // "John Doe <jdoe@example.com>"
    }
  }
  // A bare address holds no name, so the result is empty rather than the address.
  if (looksLikeAddress(s)) {
    return {};
  }
  return std::string(s);
}

// An Atom category is its term: the label is only a display text for the same category.
std::optional<std::string> categoryText(const xmlNode* category, xml::TextBudget& budget) {
  return xml::attribute(category, "term", budget);
}

// Parse's formatOf pairs this test with readRssItem for both the rss and the RDF root, so items
// under either must be in the plain vocabulary.
bool isRssItem(const xml::Name& name) {
  return name.vocabulary == Vocabulary::plain && name.local == "item";
}

Item readRssItem(const xmlNode* element) {
  RssFields f = readFields(element);
  Item item;
  item.title = f.title ? *f.title : f.dcTitle.value_or("");
  item.description = f.description     ? *f.description
                     : f.dcDescription ? *f.dcDescription
                                       : f.itunesSummary.value_or("");
  item.link = f.link ? *f.link : f.atomLink.value_or("");
  // The order is the ranking: the core date, then Dublin Core's, then embedded Atom's.
  item.published = firstDate({&f.pubDate, &f.dcDate, &f.atomPublished});
  item.authorName = authorOf(f);
  item.imageUrl = f.itunesImage;
  // Moved, so f.categories must not be read after this. The list keeps the core categories first,
  // then iTunes keywords, Dublin Core subjects and Atom terms; a word found in two sources appears
  // twice.
  item.categories = std::move(f.categories);
  if (f.itunesKeywords) {
    appendKeywords(*f.itunesKeywords, item.categories);
  }
  item.categories.insert(item.categories.end(), f.dcSubjects.begin(), f.dcSubjects.end());
  item.categories.insert(item.categories.end(), f.atomTerms.begin(), f.atomTerms.end());
  item.enclosures = std::move(f.enclosures);
  return item;
}

}  // namespace feed
