#pragma once

#include "utils/datetime.hpp"
#include "utils/result.hpp"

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

// The User-Agent of every feed request: the reader's own product token.
inline constexpr const char* userAgent = "sportscrape-feed/1.0";

// Fetches the feed and parses it. Errors: the client's, "http error: 404 Not Found", "Failed to
// detect feed type".
utils::Result<std::vector<Item>> Fetch(const std::string& feedUrl);

// Detects the format from the content and gives the items in document order.
utils::Result<std::vector<Item>> Parse(std::string_view body);

// The published times that real feeds write (RFC 822/1123/2822, RFC 3339/ISO 8601 and their
// common variants); absent when the text is none of them.
std::optional<utils::DateTime> ParseDate(std::string_view text);

}  // namespace feed
