#pragma once

#include "html/document.hpp"
#include "sites/site_hosts.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace sites {

// Whether a part's text is that of its first match or that of all its matches run together.
enum class TextOf { firstMatch, allMatches };
// On the federation's pages the first paragraph of the description is the teaser.
enum class FirstParagraph { kept, skipped };

// How one site's article pages are read. Every selector runs on the whole page; an absent one
// means that the site has no such part, and the record's field is left alone.
struct ArticleProfile {
  SiteHost site{};
  std::optional<html::Selector> teaser{};
  TextOf teaserText = TextOf::allMatches;
  std::optional<html::Selector> paragraphs{};
  FirstParagraph firstParagraph = FirstParagraph::kept;
  std::optional<html::Selector> author{};
  // Removed once, wherever it first stands, from the author text; empty when the site writes
  // its authors bare.
  std::string_view authorPrefix{};
  std::optional<html::Selector> tags{};
};

// Every article profile, each site once, built on first use so that each selector is compiled
// a single time.
const std::vector<ArticleProfile>& ArticleProfiles();

// The profile of the site whose host is exactly host (byte for byte, port included), or null.
const ArticleProfile* ArticleProfileOf(std::string_view host);

// The hosts of the article profiles, in the profiles' order.
std::vector<std::string_view> ArticleHosts();

}  // namespace sites
