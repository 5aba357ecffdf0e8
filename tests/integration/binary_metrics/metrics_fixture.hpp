#pragma once

#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/metrics_file.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>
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
      ::unlink(ErrorsFile().c_str());
    } else {
      std::cerr << "metrics folder kept: " << folder_ << "\n";
    }
  }

  const std::string& Folder() const { return folder_; }
  std::string File() const { return folder_ + "/sportscrape.prom"; }
  // Beside the folder, whose entries the tests count.
  std::string ErrorsFile() const { return folder_ + ".stderr"; }

  // Runs the job with the metrics file set to path (the test's file by default).
  support::ProcessResult RunJob(const std::vector<std::string>& args, const std::string& path = "") {
    return support::RunChecked(args, {{"SPORTSCRAPE_METRICS_FILE", path.empty() ? File() : path}});
  }

  // Starts the job with the metrics file set, its standard error going to a file of the test's
  // folder; EndRun ends it.
  pid_t StartJob(const std::vector<std::string>& args) {
    std::map<std::string, std::string> env = support::internal::InheritedEnv();
    for (const auto& [name, value] : Pg().Env()) {
      env[name] = value;
    }
    env["SPORTSCRAPE_METRICS_FILE"] = File();
    support::internal::ChildOptions launch;
    launch.argv = {SPORTSCRAPE_BINARY};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = env;
    const int err = ::open(ErrorsFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(err, 0) << ErrorsFile();
    launch.stderrFd = err;
    const pid_t pid = support::internal::SpawnChild(launch);
    ::close(err);
    return pid;
  }

  // Sends the signal to a job that StartJob started and waits for its end: its exit status (128
  // + the signal for a signal) and its standard error. A job that does not end within a minute
  // is killed and fails the test.
  support::ProcessResult EndRun(pid_t pid, int signal) {
    support::ProcessResult result;
    EXPECT_EQ(::kill(pid, signal), 0);
    const std::optional<int> status = support::internal::WaitChild(pid, std::chrono::minutes(1));
    EXPECT_TRUE(status.has_value()) << "the run did not end after signal " << signal;
    result.exitCode = status ? *status : support::internal::StopChild(pid, SIGKILL, std::chrono::seconds(5));
    result.err = support::ReadFile(ErrorsFile());
    support::ExpectNoPassword(result, {Pg().Password()});
    return result;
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

// The value of a per-site sample that must be there.
inline double atSite(const Samples& samples, const std::string& name, const std::string& job,
                     const std::string& site, const std::string& label = "", const std::string& value = "") {
  const std::string key = support::SiteSampleKey(name, job, site, label, value);
  const auto found = samples.find(key);
  EXPECT_NE(found, samples.end()) << "no sample " << key;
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
