/*
 * Checks that the site tables agree with one another. ArticleProfileOf finds an article profile by
 * host, ArticleHosts lists the profiles' hosts in the same order, and AllSiteHosts joins the
 * live-score site, the article sites and those with a rounds drop-down into one list without
 * repeats. The tests walk the real tables, so a new entry is checked without a new case.
 */
#include "sites/article_profiles.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "sites/site_hosts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace sites {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // std::toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

TEST(ArticleProfileOf, FindsEachProfileByItsExactHostOnly) {
  ASSERT_FALSE(ArticleProfiles().empty());
  for (const ArticleProfile& profile : ArticleProfiles()) {
    const std::string host(profile.site.host);
    // Comparing addresses shows that the lookup returns the table's own entry, not a copy, and
    // that no earlier entry has the same host.
    EXPECT_EQ(ArticleProfileOf(host), &profile) << host;
    // The host is compared byte for byte: a port, other letter case, a final dot or a leading
    // blank all miss, so callers must pass the host in the form the table uses.
    for (const std::string& other : {host + ":443", upper(host), host + ".", " " + host}) {
      EXPECT_EQ(ArticleProfileOf(other), nullptr) << other;
    }
  }
  EXPECT_EQ(ArticleProfileOf(settings::scoreSiteHost), nullptr);
  EXPECT_EQ(ArticleProfileOf(""), nullptr);
}

TEST(ArticleProfiles, EachReadsSomethingAndNamesItsHostSetting) {
  std::set<std::string_view> settingsSeen;
  for (const ArticleProfile& profile : ArticleProfiles()) {
    // A profile with all four switched off would match its host and yet read nothing.
    EXPECT_TRUE(profile.teaser || profile.paragraphs || profile.author || profile.tags)
        << profile.site.setting;
    EXPECT_TRUE(profile.site.setting.ends_with("Host")) << profile.site.setting;
    // insert reports false in second when the name is already in the set, which exposes two
    // profiles that share one setting.
    EXPECT_TRUE(settingsSeen.insert(profile.site.setting).second) << profile.site.setting;
  }
  const std::vector<std::string_view> hosts = ArticleHosts();
  ASSERT_EQ(hosts.size(), ArticleProfiles().size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(hosts[i], ArticleProfiles()[i].site.host);
  }
}

// The demo and the companion tools list the build's sites from here; each must be there once.
TEST(AllSiteHosts, ListsEverySiteThatIsReadOnce) {
  const std::vector<SiteHost> all = AllSiteHosts();
  std::set<std::string_view> settingNames;
  std::set<std::string_view> hosts;
  for (const SiteHost& site : all) {
    EXPECT_TRUE(settingNames.insert(site.setting).second) << site.setting;
    EXPECT_TRUE(hosts.insert(site.host).second) << site.host;
  }
  // Both parts must match, so a right host under another setting's name does not count as listed.
  const auto listed = [&all](const SiteHost& site) {
    return std::any_of(all.begin(), all.end(), [&site](const SiteHost& s) {
      return s.setting == site.setting && s.host == site.host;
    });
  };
  ASSERT_FALSE(all.empty());
  // The live-score site must come first, so the order of the list matters as well as its content.
  EXPECT_EQ(all.front().setting, "scoreSiteHost");
  EXPECT_EQ(all.front().host, settings::scoreSiteHost);
  for (const SiteHost& site : RoundsDropDown().sites) {
    EXPECT_TRUE(listed(site)) << site.setting;
  }
  for (const ArticleProfile& profile : ArticleProfiles()) {
    EXPECT_TRUE(listed(profile.site)) << profile.site.setting;
  }
  // The five article sites and the live-score site; the two portals also carry the drop-down.
  EXPECT_EQ(all.size(), ArticleProfiles().size() + 1);
}

}  // namespace
}  // namespace sites
