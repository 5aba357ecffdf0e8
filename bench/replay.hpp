#pragma once

#include <string>
#include <vector>

// A client that costs next to no CPU: it fetches the farm's pages with the jobs' order and
// concurrency and reads nothing of them, with one thread and one libcurl handle per worker, as the
// jobs have. Its wall time shows what the farm's servers allow.
namespace bench {

struct ReplayResult {
  double wallSeconds = 0;
  int transfers = 0;
  int failures = 0;  // transfers that did not end in a 200 answer
};

// Feeds one after another (fetched directly, on the calling thread); each feed's pages through
// the proxy, at most `workers` at a time; the next feed only once every page of the previous one
// has been taken by a worker.
ReplayResult ReplayNews(const std::vector<std::string>& feedUrls,
                        const std::vector<std::vector<std::string>>& pageUrls, int workers,
                        const std::string& proxy);

// Each league's pages one after another through the proxy, at most `workers` leagues at a time.
ReplayResult ReplaySchedule(const std::vector<std::vector<std::string>>& leaguePages, int workers,
                            const std::string& proxy);

}  // namespace bench
