#pragma once

#include "metrics/counters.hpp"

#include <optional>
#include <string>
#include <string_view>

// The metrics file of one run in the Prometheus text exposition format, as the node exporter's
// textfile collector reads it: every sample labelled with the job that the run did.
namespace metrics {

enum class Job { news, schedule };

// "news" or "schedule", the command-line word and the value of the job label.
std::string_view JobName(Job job);
// The job that a command-line word names, absent for any other word.
std::optional<Job> JobNamed(std::string_view word);

// One run as the file describes it. Times are seconds since the epoch.
struct RunSummary {
  Job job = Job::news;
  // Absent while the run goes on: the file then marks the run in progress and holds only its
  // start and the last success, without a duration or counts.
  std::optional<int> exitStatus;
  double startSeconds = 0;
  double durationSeconds = 0;
  std::optional<double> lastSuccessSeconds;  // absent until a run of the job has succeeded
  Counts counts;
  SiteDescription sites{};  // which per-site samples the file holds
};

// The whole file: HELP and TYPE before each metric, the counts of the job's own side and the page
// fetcher's once the run has ended, no sample timestamps.
std::string TextForm(const RunSummary& run);

// The job's sportscrape_last_success_timestamp_seconds in an earlier file, absent when that file
// has none for the job or holds no usable value there.
std::optional<double> LastSuccessIn(std::string_view fileText, Job job);

}  // namespace metrics
