#include "feed/charset.hpp"
#include "feed/feed.hpp"
#include "feed/formats.hpp"
#include "feed/xml_input.hpp"
#include "feed/xml_stream.hpp"
#include "feed/xml_tree.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

std::string_view skipLeading(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") {
    s.remove_prefix(3);
  }
  while (!s.empty() && utils::ascii::IsXmlSpace(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

bool isRssRoot(const xml::Name& name) {
  return (name.vocabulary == xml::Vocabulary::plain && name.local == "rss") ||
         (name.vocabulary == xml::Vocabulary::rdf && name.local == "RDF");
}

bool isAtomRoot(const xml::Name& name) {
  return (name.vocabulary == xml::Vocabulary::atom || name.vocabulary == xml::Vocabulary::plain) &&
         name.local == "feed";
}

std::optional<xml::Format> formatOf(const xml::Name& root) {
  if (isRssRoot(root)) {
    return xml::Format{isRssItem, readRssItem};
  }
  if (isAtomRoot(root)) {
    return xml::Format{isAtomEntry, readAtomEntry};
  }
  return std::nullopt;
}

}  // namespace

utils::Result<std::vector<Item>> Parse(std::string_view body, const Origin& origin) {
  const std::string_view start = skipLeading(body);
  if (start.empty()) {
    return utils::Error(std::string(unknownFormat));
  }
  const std::string url(origin.url);
  if (start.front() == '{') {
    return readJsonFeed(start, url);
  }
  const std::string headerCharset = charsetParameter(origin.contentType);
  PreparedXml prepared = prepareXml(body, headerCharset);
  xml::Streamed read = xml::streamItems(prepared, url, formatOf, maxItems);
  if (!read.sawRoot && !prepared.Utf8()) {
    // libxml2 could not decode the labelled set at all: the bytes are most likely UTF-8 anyway.
    prepared = prepareXml(body, headerCharset, Decoding::utf8);
    read = xml::streamItems(prepared, url, formatOf, maxItems);
  }
  if (!read.feed) {
    return utils::Error(std::string(unknownFormat));
  }
  // The document was read up to that tag only.
  if (prepared.crowdedTag) {
    return utils::Error(fmt::format("feed too large: a tag holds more than {} attributes", maxAttributes));
  }
  // A feed cut short, or one whose end tags do not match, may hold a cut link or give one item the
  // fields of another: none of its items is given.
  if (read.malformed) {
    return utils::Error("malformed feed: " + *read.malformed);
  }
  if (read.tooLarge) {
    return utils::Error("feed too large: " + *read.tooLarge);
  }
  return std::move(read.items);
}

utils::Result<std::vector<Item>> Parse(std::string_view body) {
  return Parse(body, Origin{});
}

}  // namespace feed
