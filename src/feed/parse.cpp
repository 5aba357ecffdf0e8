#include "feed/charset.hpp"
#include "feed/feed.hpp"
#include "feed/formats.hpp"
#include "feed/xml_input.hpp"
#include "feed/xml_tree.hpp"
#include "utils/ascii.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

constexpr std::string_view unknownFormat = "Failed to detect feed type";

std::string_view skipLeading(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") {
    s.remove_prefix(3);
  }
  while (!s.empty() && utils::ascii::IsXmlSpace(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

}  // namespace

utils::Result<std::vector<Item>> Parse(std::string_view body, const Origin& origin) {
  const std::string_view start = skipLeading(body);
  if (start.empty()) {
    return utils::Error(std::string(unknownFormat));
  }
  const std::string url(origin.url);
  if (start.front() == '{') {
    std::optional<std::vector<Item>> items = readJsonFeed(start, url);
    if (!items) {
      return utils::Error(std::string(unknownFormat));
    }
    return std::move(*items);
  }
  const std::string headerCharset = charsetParameter(origin.contentType);
  PreparedXml prepared = prepareXml(body, headerCharset);
  xml::Reading reading = xml::readDocument(prepared, url);
  const xmlNode* root = reading.doc ? xmlDocGetRootElement(reading.doc.get()) : nullptr;
  if (root == nullptr && !prepared.Utf8()) {
    // libxml2 could not decode the labelled set at all: the bytes are most likely UTF-8 anyway.
    reading = xml::readDocument(prepareXml(body, headerCharset, Decoding::utf8), url);
    root = reading.doc ? xmlDocGetRootElement(reading.doc.get()) : nullptr;
  }
  if (root == nullptr) {
    return utils::Error(std::string(unknownFormat));
  }
  const xml::Name name = xml::nameOf(root);
  const bool rss = (name.vocabulary == xml::Vocabulary::plain && name.local == "rss") ||
                   (name.vocabulary == xml::Vocabulary::rdf && name.local == "RDF");
  const bool atom = (name.vocabulary == xml::Vocabulary::atom || name.vocabulary == xml::Vocabulary::plain) &&
                    name.local == "feed";
  if (!rss && !atom) {
    return utils::Error(std::string(unknownFormat));
  }
  // A feed cut short, or one whose end tags do not match, may hold a cut link or give one item the
  // fields of another: none of its items is given.
  if (reading.malformed) {
    return utils::Error("malformed feed: " + *reading.malformed);
  }
  return rss ? readRssFeed(root) : readAtomFeed(root);
}

utils::Result<std::vector<Item>> Parse(std::string_view body) {
  return Parse(body, Origin{});
}

}  // namespace feed
