#pragma once

#include "settings.hpp"

#include <string_view>
#include <vector>

// The markup of the outside sites: which host is read by which layout or article profile, the
// selectors and attributes of each layout, and the readers of the texts that a layout fixes.
// Every reader of a site (the jobs, the fuzz targets, the benchmarks, the demo, the companion
// tools) takes its knowledge from here.
namespace sites {

// A site of the build: the name of the setting that holds its host, and the host itself, which
// is compared byte for byte with the host part of a URL (a port or another letter case is
// another site).
struct SiteHost {
  std::string_view setting;
  std::string_view host;
};

inline constexpr SiteHost scoreSite{"scoreSiteHost", settings::scoreSiteHost};
inline constexpr SiteHost portalSite{"portalHost", settings::portalHost};
inline constexpr SiteHost rugbyPortalSite{"rugbyPortalHost", settings::rugbyPortalHost};
inline constexpr SiteHost dailySite{"dailyHost", settings::dailyHost};
inline constexpr SiteHost federationSite{"federationHost", settings::federationHost};
inline constexpr SiteHost footballNewsSite{"footballNewsHost", settings::footballNewsHost};

// Every site that a layout or an article profile reads, each once: the live-score site, the
// sites of the rounds drop-down, then the article sites in the profiles' order.
std::vector<SiteHost> AllSiteHosts();

}  // namespace sites
