/*
 * Describes the article pages of five sites as rows of one table and finds a row by host.
 * ArticleProfileOf and ArticleHosts both walk the table that ArticleProfiles builds, so a new row
 * reaches both. A field that a row leaves out keeps the default of ArticleProfile, such as text
 * from all matches or no author selector.
 */
#include "sites/article_profiles.hpp"

namespace sites {

// The static local is initialised once even when several threads make the first call, and the
// reference stays valid until the program's static objects are destroyed.
const std::vector<ArticleProfile>& ArticleProfiles() {
  static const std::vector<ArticleProfile> profiles = {
      {
          .site = portalSite,
          .teaser = html::Selector("h2"),
          .teaserText = TextOf::firstMatch,
          .paragraphs = html::Selector(".article-body .article-s4-rs p"),
          .author = html::Selector(".flex a.caption-s5-fx div.font-bold"),
          .tags = html::Selector(".related-topics .atom-tag"),
      },
      {
          .site = rugbyPortalSite,
          .teaser = html::Selector("h2.storyfull__teaser"),
          .paragraphs = html::Selector(".storyfull__paragraphs p.storyfull__paragraph"),
          .author = html::Selector(".storyfull__publisher-author-name"),
          .authorPrefix = "Par ",
          .tags = html::Selector(".storyfull__linkentities-infos a.storyfull__linkentities-name"),
      },
      {
          .site = dailySite,
          .teaser = html::Selector("h2.Article__chapo"),
          .paragraphs = html::Selector(".Paragraph__content"),
          .author = html::Selector(".Author__name"),
          .tags = html::Selector(".RelatedLinks a.RelatedLinks__link"),
      },
      // The federation's author is not on the page, so the feed's author stays.
      {
          .site = federationSite,
          .teaser = html::Selector(".news-description p"),
          .teaserText = TextOf::firstMatch,
          .paragraphs = html::Selector(".news-description p"),
          .firstParagraph = FirstParagraph::skipped,
          .tags = html::Selector(".social-shares-large-wrapper a.link"),
      },
      // The football news site shows no topic tags.
      {
          .site = footballNewsSite,
          .teaser = html::Selector("h2.article__lead"),
          .paragraphs = html::Selector(".article__content p"),
          .author = html::Selector(".article__author a"),
      },
  };
  return profiles;
}

const ArticleProfile* ArticleProfileOf(std::string_view host) {
  // Iterating by reference matters: the returned pointer must lead into the static table, not to a
  // copy that dies with the loop.
  for (const ArticleProfile& profile : ArticleProfiles()) {
    if (profile.site.host == host) {
      return &profile;
    }
  }
  return nullptr;
}

std::vector<std::string_view> ArticleHosts() {
  std::vector<std::string_view> hosts;
  for (const ArticleProfile& profile : ArticleProfiles()) {
    // The views point at the constants in settings, so they do not depend on the returned vector.
    hosts.push_back(profile.site.host);
  }
  return hosts;
}

}  // namespace sites
