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

// The items of an rss or rdf:RDF root (RSS 0.9x, 1.0 and 2.0).
std::vector<Item> readRssFeed(const xmlNode* root);

// The entries of an Atom 1.0 or 0.3 feed root.
std::vector<Item> readAtomFeed(const xmlNode* root);

// The items of a JSON Feed 1.0 or 1.1, relative links resolved against url when it is not empty;
// absent when the text is not one.
std::optional<std::vector<Item>> readJsonFeed(std::string_view body, const std::string& url);

// An Atom category, in an Atom feed or inside an RSS item: its term. The label is only the
// category's display text and is not read; absent when there is no term.
std::optional<std::string> categoryText(const xmlNode* category, xml::TextBudget& budget);

// The name part of an RSS person: "jdoe@example.com (John Doe)" and "John Doe <jdoe@example.com>"
// give "John Doe", an address alone gives "".
std::string personName(std::string_view text);

}  // namespace feed
