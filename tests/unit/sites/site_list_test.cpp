// The site list of CMakeLists.txt against the places that the build cannot write from it: the
// layouts and article profiles that read each site, and the README's table of hosts.
#include "sites/site_hosts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sites {
namespace {

bool sameSite(const SiteHost& a, const SiteHost& b) {
  return a.setting == b.setting && a.host == b.host;
}

// A site added to the list without a layout or an article profile to read it fails here, and so
// would a reader of a site that the list does not have.
TEST(SiteList, EachSiteIsReadByALayoutOrAnArticleProfile) {
  const std::vector<SiteHost> read = AllSiteHosts();
  for (const SiteHost& site : siteList) {
    const bool isRead =
        std::any_of(read.begin(), read.end(), [&](const SiteHost& s) { return sameSite(s, site); });
    EXPECT_TRUE(isRead) << site.setting << " is in the site list, but no layout or article profile reads it";
  }
  for (const SiteHost& site : read) {
    const bool isListed =
        std::any_of(siteList.begin(), siteList.end(), [&](const SiteHost& s) { return sameSite(s, site); });
    EXPECT_TRUE(isListed) << site.setting << " is read, but is not in the site list";
  }
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The build writes the table from the list; the README must hold it as it is, the blank line
// after it included, so that a site missing from it, a row left over or a changed default fails.
TEST(SiteList, ReadmeHoldsTheTableOfTheList) {
  const std::filesystem::path source =
      std::filesystem::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path();
  const std::string table = readFile(SPORTSCRAPE_SITE_TABLE);
  ASSERT_FALSE(table.empty());
  const std::string readme = readFile(source / "README.md");
  const bool holdsTable = readme.find("\n\n" + table + "\n") != std::string::npos;
  EXPECT_TRUE(holdsTable)
      << "README.md's table of site hosts differs from the site list of CMakeLists.txt; it should read:\n"
      << table;
}

}  // namespace
}  // namespace sites
