#pragma once

#include <string>
#include <vector>

// A client that costs next to no CPU: it fetches the farm's pages with the jobs' order and
// concurrency and reads nothing of them. Its wall time shows what the farm's servers allow.
namespace bench {

struct ReplayResult {
  double wallSeconds = 0;
  int transfers = 0;
  int failures = 0;  // transfers that did not end in a 200 answer
};

// Feeds one after another (fetched directly); each feed's pages through the proxy, at most
// `workers` at a time; the next feed only once every page of the previous one has started.
ReplayResult ReplayNews(const std::vector<std::string>& feedUrls, const std::vector<std::vector<std::string>>& pageUrls,
                        int workers, const std::string& proxy);

// Each league's pages one after another through the proxy, at most `workers` leagues at a time.
ReplayResult ReplaySchedule(const std::vector<std::vector<std::string>>& leaguePages, int workers,
                            const std::string& proxy);

}  // namespace bench
