#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace support {
class PostgresServer;
}

// What the jobs left in the database, read back and printed for the person running the demo.
namespace demo {

struct Counts {
  long sources = 0;
  long news = 0;
  long newsNotWrittenBack = 0;  // rows that the news job inserted but never completed
  long teams = 0;
  long matches = 0;
  std::vector<std::string> matchIds;  // in ascending order
};

Counts CountRows(support::PostgresServer& pg);

struct Finding {
  bool passed;
  std::string what;
};

// What a second run on unchanged feeds and pages must show: every feed stopped at its first,
// already stored item (feedsStopped of them did), and no news, team or match row added or
// replaced.
std::vector<Finding> CompareRuns(const Counts& before, const Counts& after, long feedsStopped);

void PrintNews(support::PostgresServer& pg, std::ostream& out);
void PrintTeams(support::PostgresServer& pg, std::ostream& out);
// Kick-off times are shown in this process's local time zone, the one that the jobs ran with.
void PrintMatches(support::PostgresServer& pg, std::ostream& out);
void PrintLeagues(support::PostgresServer& pg, std::ostream& out);

// Seconds since the epoch as local "dd/mm/yyyy hh:mm" followed by the zone's abbreviation.
std::string LocalTime(long long epochSeconds);

}  // namespace demo
