#pragma once

#include "metrics/site_counts.hpp"

// The two jobs that the command line starts.
namespace jobs {

// Worker threads of each job.
inline constexpr int nbProcesses = 50;
// The most items taken from one feed in one run.
inline constexpr int maxNewsPerSource = 50;

// Reads every feed, stores new items, has the workers enrich and write them back.
void updateNews();
// Reads every league's schedule pages and upserts their teams and matches.
void updateSchedule();

// What the jobs read of each site (its article profile and the fields it reads, its league and
// week pages), which decides the per-site samples of the metrics file. It compiles the sites'
// selectors, so the main thread calls it before any other thread starts.
metrics::SiteDescription SitesRead();

}  // namespace jobs
