#pragma once

#include "html/document.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace news {

// What enrichment made of a record, which the news job counts. The texts that tell it on the
// record (Error, Trace) stay the record's own; the job reads this value, never them.
enum class Enrichment : std::uint8_t {
  enriched,     // the page was read by the profile of its host
  unknownHost,  // no profile reads the host: recorded in Error and Trace, the record completed
};

// Completes the record from its article page by the profile of the link's host and says how it
// went. An unknown host is recorded on the record and is no failure; a bad link or a failed
// fetch is.
utils::Result<Enrichment> Feed(News& n);

// Everything Feed does once the page is fetched: reads the page by the profile of host (the
// link's host part, port included, compared byte for byte) or records the unknown host, then
// sets Redirect, the default tag and Haystack.
Enrichment EnrichFromPage(News& n, std::string_view host, const html::Document& page);

// The identifier of the profile that reads pages of host ("portalHost", ...), absent when no
// profile does and the page is recorded as an unknown link host.
std::optional<std::string_view> ProfileNameOf(std::string_view host);

}  // namespace news
