/*
 * Gathers the sites of the layouts and article profiles into one list, where the first occurrence
 * fixes the position.
 */
#include "sites/site_hosts.hpp"

#include "sites/article_profiles.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"

#include <algorithm>

namespace sites {

std::vector<SiteHost> AllSiteHosts() {
  std::vector<SiteHost> all;
  const auto add = [&all](const SiteHost& site) {
    // The two portals come from the drop-down and again from the profiles; the second time they
    // are dropped.
    const bool known =
        std::any_of(all.begin(), all.end(), [&site](const SiteHost& s) { return s.setting == site.setting; });
    if (!known) {
      all.push_back(site);
    }
  };
  add(ScoreSite().site);
  for (const SiteHost& site : RoundsDropDown().sites) {
    add(site);
  }
  for (const ArticleProfile& profile : ArticleProfiles()) {
    add(profile.site);
  }
  return all;
}

}  // namespace sites
