#pragma once

#include "feed/feed.hpp"
#include "feed/xml_input.hpp"
#include "feed/xml_tree.hpp"

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Reading an XML feed as it streams through libxml2, one item at a time, so that memory follows
// the largest item and not the whole document.
namespace feed::xml {

// How the items of a format are told and read.
struct Format {
  bool (*isItem)(const Name& name);
  Item (*readItem)(const xmlNode* item);  // given the item whole, with its ancestors
};

// The format that a root element makes; absent when the root is no feed's.
using FormatOf = std::optional<Format> (*)(const Name& root);

struct Streamed {
  bool sawRoot = false;  // the root element's start tag was read
  bool feed = false;     // and it is a feed's
  std::vector<Item> items;
  // The first complaint after which a text may be cut or belong to another item, as
  // "line 3: Opening and ending tag mismatch: title line 1 and item".
  std::optional<std::string> malformed;
  // "line 3: an item holds more than 100000 elements, attributes and texts"
  std::optional<std::string> tooLarge;
};

// Reads the document with libxml2 without network, DTD or external entity, pushed in pieces.
// Once the root element has shown the format, each item is read as soon as it ends and then
// freed; the text outside items is never kept. Items past maxItems are parsed and not read.
// Complaints that leave every text where the document wrote it are passed over: a warning, an
// undeclared namespace prefix (the element keeps its prefixed name) and content after the root.
// url, when not empty, is the document's base address.
Streamed streamItems(const PreparedXml& prepared, const std::string& url, FormatOf formatOf,
                     std::size_t maxItems);

}  // namespace feed::xml
