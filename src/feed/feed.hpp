#pragma once

#include "utils/datetime.hpp"
#include "utils/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The feed reader: RSS 0.9x/1.0/2.0, Atom 1.0 and JSON Feed 1.0/1.1, fetched directly.
// Every text it gives is valid UTF-8 without NUL.
namespace feed {

// One item. XML texts lose the white space around them, as the common readers do, but keep
// what a CDATA section holds (so "<title><![CDATA[ Foo]]></title>" gives " Foo"); JSON texts
// are as the feed gives them.
struct Item {
  std::string title;
  std::string description;  // raw, markup included
  std::string link;
  std::optional<utils::DateTime> published;
  std::optional<std::string> authorName;  // absent when the item has no author
  std::optional<std::string> imageUrl;    // absent when the item has no image
  std::vector<std::string> categories;
  std::vector<std::string> enclosures;  // URLs, in order, empty ones included
};

// The items that one feed gives at most, its first ones: the news job takes at most 50 a run, and
// a feed of millions of empty items would otherwise cost gigabytes. The rest of the document is
// still read, so that a feed cut short after them is an error as well.
inline constexpr std::size_t maxItems = 1000;

// What one item may hold: elements, attributes, namespace declarations and texts in XML, values in
// JSON. A real item holds a few dozen, one with its article in raw XHTML a few thousand; past it
// the feed is refused ("feed too large: ...") rather than held in memory whole.
inline constexpr std::size_t maxItemNodes = 100'000;

// The User-Agent of every feed request: the reader's own product token.
inline constexpr const char* userAgent = "sportscrape-feed/1.0";

// Fetches the feed and parses it with what the answer says of it: its Content-Type and the
// address that gave it after the redirects. Errors: the client's, "http error: 404 Not Found",
// and those of Parse.
utils::Result<std::vector<Item>> Fetch(const std::string& feedUrl);

// What the answer that carried a feed says about it; each part may be empty.
struct Origin {
  std::string_view contentType;  // "application/rss+xml; charset=ISO-8859-1"
  std::string_view url;          // where the feed was read, after redirects: the base of its links
};

// Detects the format from the content and gives the items in document order. Without an origin
// the body alone decides its character set, and relative links stay relative unless an xml:base
// resolves them.
//
// The document is read as it goes, one item kept at a time, so that memory follows the largest
// item and not the feed: it gives its first maxItems items, and past maxItemNodes in one item or
// maxAttributes in one tag the feed is "feed too large: ...".
//
// A feed that cannot be read whole gives no item at all: one whose document ends before its root
// element closes (a transfer cut short), or whose end tags do not match its start tags, is the
// error "malformed feed: line N: ...", and a JSON feed that is not valid JSON is no feed ("Failed
// to detect feed type"). Such a feed may hold a cut link, or give one item the fields of another,
// and an item once stored ends the reading of its feed on every later run: keeping the items
// before the fault would keep the damage for good, while a read error leaves the whole feed to the
// next run. The faults that move or cut no text are read through, as the common readers do: an
// undefined entity and a bare "&" (kept as written), a "<" that opens no tag (kept as written),
// characters that XML forbids (dropped), invalid UTF-8 (U+FFFD), white space before the XML
// declaration, a namespace prefix that nothing declares (the element keeps its prefixed name),
// and anything after the root element's end (not part of the feed).
//
// The character set of an XML feed, the first that applies:
//  1. a byte order mark (UTF-8, UTF-16 or UTF-32, either byte order);
//  2. the NUL bytes of UTF-16 or UTF-32 text without a mark ("<" or a blank as its first unit);
//  3. the charset parameter of the Content-Type;
//  4. the encoding of the XML declaration;
//  5. UTF-8.
// The mark comes first because the bytes themselves cannot be mistaken, as browsers and the
// common feed readers hold; the header comes before the declaration as RFC 7303 says, since the
// server may have re-encoded the document. A label is passed over when nothing here decodes it
// or when the bytes prove it false: UTF-16 or UTF-32 named for text without NUL bytes, and a
// "charset=utf-8" on bytes that are not UTF-8 while the declaration names another set (many
// servers add that charset to every answer unseen). ISO-8859-1 and US-ASCII are read as
// windows-1252, as browsers do; invalid UTF-8 becomes U+FFFD, one per bad byte.
// A JSON feed is UTF-8 whatever the header says (RFC 8259): its charset parameter is ignored.
//
// Links: a relative item link (and an Atom enclosure's href) is resolved by RFC 3986 against the
// xml:base attributes in scope, on the element and its ancestors, and the origin's URL; an
// absolute or empty link stays as written. Whether a link is relative is decided as the URL
// standard decides it, without the C0 controls and spaces around it: " http://a.example/1" (a
// JSON text, or an RSS link in CDATA) is absolute and stays as written, blanks included.
utils::Result<std::vector<Item>> Parse(std::string_view body, const Origin& origin);
utils::Result<std::vector<Item>> Parse(std::string_view body);

// The published times that real feeds write (RFC 822/1123/2822, RFC 3339/ISO 8601 and their
// common variants), day and month names in English or in French as French sites write them
// ("lun., 15 janv. 2024", "lundi 15 janvier 2024", "févr.", "AOÛT"); absent when the text is
// none of them.
std::optional<utils::DateTime> ParseDate(std::string_view text);

}  // namespace feed
