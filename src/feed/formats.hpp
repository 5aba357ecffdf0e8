#pragma once

#include "feed/feed.hpp"
#include "feed/xml_tree.hpp"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The three formats, each read into items by its own mapping.
namespace feed {

// An item of an rss or rdf:RDF root (RSS 0.9x, 1.0 and 2.0), and what it gives.
bool isRssItem(const xml::Name& name);
Item readRssItem(const xmlNode* item);

// An entry of an Atom 1.0 or 0.3 feed root, and what it gives.
bool isAtomEntry(const xml::Name& name);
Item readAtomEntry(const xmlNode* entry);

// What a text that is no feed of any format gives.
inline constexpr std::string_view unknownFormat = "Failed to detect feed type";

// The first maxItems items of a JSON Feed 1.0 or 1.1, relative links resolved against url when it
// is not empty; unknownFormat when the text is not one (not valid JSON, nested deeper than 256
// levels, no feed version), "feed too large: ..." past maxItemNodes.
utils::Result<std::vector<Item>> readJsonFeed(std::string_view body, const std::string& url);

// An Atom category, in an Atom feed or inside an RSS item: its term. The label is only the
// category's display text and is not read; absent when there is no term.
std::optional<std::string> categoryText(const xmlNode* category, xml::TextBudget& budget);

// The name part of an RSS person: "jdoe@example.com (John Doe)" and "John Doe <jdoe@example.com>"
// give "John Doe", an address alone gives "".
std::string personName(std::string_view text);

}  // namespace feed
