#pragma once

#include "utils/result.hpp"

#include <string>
#include <vector>

// The time of the statements that the jobs' design puts on their critical paths, measured on the
// farm's database server before a job runs. They are the program's own store functions on the
// program's own pool (from the POSTGRES_* variables), run one after another from one connection,
// as the producer or a worker runs them; each call is timed alone and the median is kept.
namespace bench {

// One generated feed as the farm serves it.
struct FeedBody {
  std::string body;
  std::vector<std::string> articlePages;  // the page of each item, in feed order
};

struct NewsStatementCost {
  double insertUs = 0;     // the producer's INSERT … RETURNING id of one item
  double writeBackUs = 0;  // a worker's UPDATE of the item enriched from its page
  int samples = 0;
};

// Inserts the items of the feeds (at most `samples`), feed k under the database's source k, then
// writes each back enriched from its page. The rows stay: the caller loads the schema again
// before the job.
utils::Result<NewsStatementCost> MeasureNewsStatements(const std::vector<FeedBody>& feeds, int samples);

struct ScheduleStatementCost {
  double fixtureUs = 0;  // both teams' lookup (and upsert), then the match upsert, of one fixture
  int samples = 0;
};

// Writes the fixtures of the farm's week pages (league k's pages for the database's league k, in
// the server's order; `weeks` pages of `dates` date rows and `fixtures` fixtures each) as the
// league's worker writes them, at most `samples` fixtures. The rows stay, as above.
utils::Result<ScheduleStatementCost> MeasureScheduleStatements(int weeks, int dates, int fixtures,
                                                               int samples);

}  // namespace bench
