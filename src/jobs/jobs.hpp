#pragma once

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

}  // namespace jobs
