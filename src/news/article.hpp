#pragma once

#include "html/document.hpp"
#include "news/records.hpp"

#include <string_view>

namespace news {

// Everything Feed does once the page is fetched: reads the page by the profile of host (the
// link's host part, port included, compared byte for byte) or records the unknown host, then
// sets Redirect, the default tag and Haystack.
void enrichFromPage(News& n, std::string_view host, const html::Document& page);

}  // namespace news
