#pragma once

#include "sites/site_table.hpp"

#include <vector>

// The markup of the outside sites: which host is read by which layout or article profile, the
// selectors and attributes of each layout, and the readers of the texts that a layout fixes.
// Every reader of a site (the jobs, the fuzz targets, the benchmarks, the demo, the companion
// tools) takes its knowledge from here.
namespace sites {

// Every site that a layout or an article profile reads, each once: the live-score site, the
// sites of the rounds drop-down, then the article sites in the profiles' order.
std::vector<SiteHost> AllSiteHosts();

}  // namespace sites
