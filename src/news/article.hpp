#pragma once

#include "html/document.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <optional>
#include <string_view>

namespace news {

// Completes the record from its article page by the profile of the link's host. An unknown host
// is recorded on the record and is no failure; a bad link or a failed fetch is.
utils::Status Feed(News& n);

// Everything Feed does once the page is fetched: reads the page by the profile of host (the
// link's host part, port included, compared byte for byte) or records the unknown host, then
// sets Redirect, the default tag and Haystack.
void EnrichFromPage(News& n, std::string_view host, const html::Document& page);

// The identifier of the profile that reads pages of host ("portalHost", ...), absent when no
// profile does and the page is recorded as an unknown link host.
std::optional<std::string_view> ProfileNameOf(std::string_view host);

}  // namespace news
