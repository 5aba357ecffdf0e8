#pragma once

#include "html/document.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace news {

// What enrichment made of a record, which the news job counts. The texts that tell it on the
// record (Error, Trace) stay the record's own; the job reads this value, never them.
enum class Enrichment : std::uint8_t {
  enriched,     // the page was read by the profile of its host
  unknownHost,  // no profile reads the host: recorded in Error and Trace, the record completed
  linkFailed,   // the link does not parse, so nothing was fetched: recorded by RecordFailure
  pageFailed,   // the page could not be fetched or read: recorded by RecordFailure
};

// The labels that RecordFailure writes to Error, in the style of "unknown link host".
inline constexpr const char* linkFailedLabel = "article link error";
inline constexpr const char* pageFailedLabel = "article page error";

// Why Feed failed: the step (linkFailed or pageFailed) and the error's message.
struct Failure {
  Enrichment step = Enrichment::pageFailed;
  std::string message;
};

// What a profile read from a page, for the news job's figures: each field that came out
// non-empty. The tags are those that the page gave, whether or not the feed had them already; the
// feed's own tags and the sport's default tag are not the page's. Paragraphs count when at least
// one of them holds text.
struct PageFields {
  bool teaser = false;
  bool paragraphs = false;
  bool author = false;
  bool tags = false;
};

// Completes the record from its article page by the profile of the link's host and says how it
// went. An unknown host is recorded on the record and is no failure; a link that does not parse
// (the URL parser's error) or a failed fetch (the page fetcher's error) is, and leaves the
// record as it was. When read is given and a profile read the page, it receives what it read.
utils::Result<Enrichment, Failure> Feed(News& n, PageFields* read = nullptr);

// Makes a record whose Feed failed ready to be stored: Error the label of the failed step, Trace
// the failure's message, then Redirect, the default tag and Haystack as for an unknown host, so
// that the database can still place it. Gives the failed step.
Enrichment RecordFailure(News& n, const Failure& failure);

// Everything Feed does once the page is fetched: reads the page by the profile of host (the
// link's host part, port included, compared byte for byte) or records the unknown host, then
// sets Redirect, the default tag and Haystack. When read is given and a profile read the page,
// it receives what the profile read.
Enrichment EnrichFromPage(News& n, std::string_view host, const html::Document& page,
                          PageFields* read = nullptr);

// The identifier of the profile that reads pages of host ("portalHost", ...), absent when no
// profile does and the page is recorded as an unknown link host.
std::optional<std::string_view> ProfileNameOf(std::string_view host);

}  // namespace news
