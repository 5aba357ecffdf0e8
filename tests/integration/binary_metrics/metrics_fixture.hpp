#pragma once

#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/metrics_file.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

// Whole runs of the program with SPORTSCRAPE_METRICS_FILE set, and the file read back.
namespace metrics_test {

using Samples = std::map<std::string, double>;

inline double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class MetricsRun : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    folder_ = support::internal::MakeTempDir("sportscrape-metrics-");
  }
  void TearDown() override {
    if (!HasFailure()) {
      support::internal::RemoveTree(folder_);
    } else {
      std::cerr << "metrics folder kept: " << folder_ << "\n";
    }
  }

  const std::string& Folder() const { return folder_; }
  std::string File() const { return folder_ + "/sportscrape.prom"; }

  // Runs the job with the metrics file set to path (the test's file by default).
  support::ProcessResult RunJob(const std::vector<std::string>& args, const std::string& path = "") {
    return support::RunChecked(args, {{"SPORTSCRAPE_METRICS_FILE", path.empty() ? File() : path}});
  }

  // The file's samples, checked line by line; fails the test when there is no file.
  Samples ReadBack(const std::string& job) {
    EXPECT_TRUE(std::filesystem::exists(File())) << "no metrics file";
    return support::ReadMetrics(support::ReadFile(File()), job);
  }

  // The folder's entries: the metrics file alone after a write, no temporary file left.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // A feed whose one item the database refuses, which ends the news run with the fatal line that
  // RefusedItemLine starts.
  void AddRefusedItem() {
    Pg().Exec("ALTER TABLE mainapp_news ADD CONSTRAINT no_refused_title CHECK (title <> 'Refusé')");
    AddSource(
        "flux",
        support::Rss({{"Refusé", "http://" + support::dailyHost + "/football/article.html", "", {}, ""}}));
  }
  static std::string RefusedItemLine() {
    return "error while inserting news in postgres : new row for relation \"mainapp_news\" violates check "
           "constraint \"no_refused_title\"";
  }

  // Requests that reached the fixture sites through the proxy.
  int ProxiedRequests() {
    int n = 0;
    for (const auto& r : Web().Requests()) {
      n += r.viaProxy ? 1 : 0;
    }
    return n;
  }

 private:
  std::string folder_;
};

// The value of a sample that must be there.
inline double at(const Samples& samples, const std::string& name, const std::string& job,
                 const std::string& stage = "") {
  const auto found = samples.find(support::SampleKey(name, job, stage));
  EXPECT_NE(found, samples.end()) << "no sample " << support::SampleKey(name, job, stage);
  return found == samples.end() ? -1 : found->second;
}

// The timestamps of a run that ran between before and after, as written to the millisecond.
inline void expectRunTimes(const Samples& samples, const std::string& job, double before, double after) {
  const double start = at(samples, "sportscrape_run_start_timestamp_seconds", job);
  const double duration = at(samples, "sportscrape_run_duration_seconds", job);
  EXPECT_GE(start, before - 0.001);
  EXPECT_GE(duration, 0);
  EXPECT_LE(start + duration, after + 0.002);
}

}  // namespace metrics_test
