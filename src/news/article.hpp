#pragma once

#include "html/document.hpp"
#include "news/records.hpp"

#include <optional>
#include <string_view>

namespace news {

// Everything Feed does once the page is fetched: reads the page by the profile of host (the
// link's host part, port included, compared byte for byte) or records the unknown host, then
// sets Redirect, the default tag and Haystack.
void enrichFromPage(News& n, std::string_view host, const html::Document& page);

// The identifier of the profile that reads pages of host ("portalHost", ...), absent when no
// profile does and the page is recorded as an unknown link host.
std::optional<std::string_view> profileNameOf(std::string_view host);

}  // namespace news
