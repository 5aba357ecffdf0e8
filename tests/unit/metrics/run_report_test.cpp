/*
 * Drives a run report from start to end against real files in a private folder and reads the
 * result back as samples. BeginRun writes the file once at the start and FinishRun writes it again
 * at the end, so a test can look at the file between the two calls as well as after them. The run
 * and the counters are state of the whole process: counts are compared with a reading taken
 * earlier in the same test, and a begun run is ended before the next test. The remaining tests
 * check the atomic write through the folder listing it leaves, and the counters under several
 * threads.
 */
#include "metrics/run_report.hpp"

#include "metrics/counters.hpp"
#include "support/metrics_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A private folder for one test, removed afterwards.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "metrics-test.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; on success
    // pattern holds the name of the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
      // The ASSERT macros return from the function and cannot be used in a constructor, so the
      // failure is only recorded here.
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  // The removal is recursive, so tests may leave files and subfolders behind, and it also runs
  // when an ASSERT returns early.
  ~Folder() { fs::remove_all(path_); }
  // A copy would share the path, and whichever object died first would delete the folder under the
  // other.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }
  // Lists the direct children only. The set makes the comparison independent of the order in which
  // the system returns them, and a leftover temporary file shows up as an extra name.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty string, not a failure of its own; the checks on the
// content then fail.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(RunReport, ASucceededRunWritesItsCountsAndItsEndAsTheLastSuccess) {
  Folder folder;
  const std::string path = folder / "news.prom";
  const double before = wallClock();
  metrics::BeginRun(metrics::Job::news, path);
  // Earlier tests in the same process may have counted already, and the file holds running totals.
  // If newsAdded stands at 5 here, the file must say 8 after the three additions below.
  const metrics::Counts counted = metrics::Read();
  metrics::Add(metrics::Counter::newsAdded, 3);
  metrics::AddFetchFailure(metrics::FetchStage::parsing);
  ASSERT_TRUE(metrics::FinishRun(0));
  const double after = wallClock();

  const auto samples = support::ReadMetrics(readFile(path), "news");
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_run_exit_status", "news")), 0);
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_news_added", "news")),
            static_cast<double>(counted[metrics::Counter::newsAdded] + 3));
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_page_fetch_failures", "news", "parsing")),
            static_cast<double>(counted[metrics::FetchStage::parsing] + 1));
  const double start = samples.at(support::SampleKey("sportscrape_run_start_timestamp_seconds", "news"));
  const double duration = samples.at(support::SampleKey("sportscrape_run_duration_seconds", "news"));
  const double success = samples.at(support::SampleKey("sportscrape_last_success_timestamp_seconds", "news"));
  // Times are written to the millisecond.
  EXPECT_GE(start, before - 0.001);
  // Start and duration are rounded separately, so their errors can add up; the margin is therefore
  // twice the one for the start alone.
  EXPECT_LE(start + duration, after + 0.002);
  EXPECT_NEAR(success, start + duration, 0.002);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. Mode 0644 lets accounts other than the writer's read the
  // file.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"news.prom"});
}

// State of the file before the failed run. newsSuccess is both the input and the expected result,
// so it must be empty when exists is false.
struct Earlier {
  const char* name;
  std::optional<double> newsSuccess;   // in the earlier file, when there is one
  std::optional<double> otherSuccess;  // the schedule job's in the same file
  bool exists;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Earlier& c, std::ostream* os) {
  *os << c.name;
}

class FailedRunTest : public testing::TestWithParam<Earlier> {};

// The success time has to survive two rewrites, one at the start of the run and one at its failed
// end.
TEST_P(FailedRunTest, KeepsTheLastSuccessOfTheEarlierFile) {
  Folder folder;
  const std::string path = folder / "news.prom";
  if (GetParam().exists) {
    metrics::RunSummary earlier;
    earlier.job = metrics::Job::news;
    earlier.lastSuccessSeconds = GetParam().newsSuccess;
    metrics::RunSummary other;
    other.job = metrics::Job::schedule;
    other.lastSuccessSeconds = GetParam().otherSuccess;
    // The other job's text comes first, so a reader that took the first success time it met would
    // return 1650000000 instead of 1600000000.5. The temporary stream closes at the end of the
    // statement, which puts the text on disk before BeginRun looks for it.
    std::ofstream(path) << metrics::TextForm(other) << metrics::TextForm(earlier);
  }
  metrics::BeginRun(metrics::Job::news, path);
  ASSERT_TRUE(metrics::FinishRun(1));

  const auto samples = support::ReadMetrics(readFile(path), "news");
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_run_exit_status", "news")), 1);
  const std::string key = support::SampleKey("sportscrape_last_success_timestamp_seconds", "news");
  // With no earlier success the sample must be missing altogether, not zero. The count is checked
  // first because at() throws on a missing key.
  if (GetParam().newsSuccess) {
    ASSERT_EQ(samples.count(key), 1u);
    // Exact comparison works because a half second is exact in binary and fits in three decimals.
    EXPECT_EQ(samples.at(key), *GetParam().newsSuccess);
  } else {
    EXPECT_EQ(samples.count(key), 0u);
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Files, FailedRunTest,
                         testing::Values(Earlier{"EarlierSuccess", 1600000000.5, 1650000000.0, true},
                                         Earlier{"OnlyTheOtherJobSucceeded", std::nullopt, 1650000000.0,
                                                 true},
                                         Earlier{"NoSuccessYet", std::nullopt, std::nullopt, true},
                                         Earlier{"NoEarlierFile", std::nullopt, std::nullopt, false}),
                         [](const testing::TestParamInfo<Earlier>& c) { return c.param.name; });

// From its start until its end the file says that the run goes on; a run killed without warning
// leaves it so.
TEST(RunReport, TheStartMarksTheRunInProgressUntilItsEnd) {
  Folder folder;
  const std::string path = folder / "news.prom";
  metrics::RunSummary earlier;
  earlier.exitStatus = 0;
  earlier.lastSuccessSeconds = 1600000000.5;
  std::ofstream(path) << metrics::TextForm(earlier);
  const double before = wallClock();
  metrics::BeginRun(metrics::Job::news, path);

  const auto running = support::ReadMetrics(readFile(path), "news");
  EXPECT_EQ(running.at(support::SampleKey("sportscrape_run_in_progress", "news")), 1);
  EXPECT_EQ(running.at(support::SampleKey("sportscrape_last_success_timestamp_seconds", "news")),
            1600000000.5);
  EXPECT_GE(running.at(support::SampleKey("sportscrape_run_start_timestamp_seconds", "news")),
            before - 0.001);
  // While the run goes on there is no exit status at all; a 0 here would look like a success.
  EXPECT_EQ(running.count(support::SampleKey("sportscrape_run_exit_status", "news")), 0u);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"news.prom"});

  // A status other than 0 or 1 must reach the file unchanged and, being nonzero, must not move the
  // last success.
  ASSERT_TRUE(metrics::FinishRun(143));
  const auto ended = support::ReadMetrics(readFile(path), "news");
  EXPECT_EQ(ended.at(support::SampleKey("sportscrape_run_in_progress", "news")), 0);
  EXPECT_EQ(ended.at(support::SampleKey("sportscrape_run_exit_status", "news")), 143);
  EXPECT_EQ(ended.at(support::SampleKey("sportscrape_last_success_timestamp_seconds", "news")), 1600000000.5);
  // Both files must carry the identical start time, so it is taken once at the start and not again
  // at the end.
  EXPECT_EQ(ended.at(support::SampleKey("sportscrape_run_start_timestamp_seconds", "news")),
            running.at(support::SampleKey("sportscrape_run_start_timestamp_seconds", "news")));
}

// A fifo where the earlier file should be is not read (that would wait for a writer for ever)
// and is replaced like a file.
TEST(RunReport, AFailedRunDoesNotWaitOnAFifoInPlaceOfTheEarlierFile) {
  Folder folder;
  const std::string path = folder / "news.prom";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  metrics::BeginRun(metrics::Job::news, path);
  ASSERT_TRUE(metrics::FinishRun(1));
  // This is false for a fifo, so it shows that the path was replaced and not written through.
  EXPECT_TRUE(fs::is_regular_file(path));
  const auto samples = support::ReadMetrics(readFile(path), "news");
  EXPECT_EQ(samples.count(support::SampleKey("sportscrape_last_success_timestamp_seconds", "news")), 0u);
}

TEST(RunReport, OnlyTheFirstEndOfARunWrites) {
  Folder folder;
  const std::string path = folder / "schedule.prom";
  metrics::BeginRun(metrics::Job::schedule, path);
  ASSERT_TRUE(metrics::FinishRun(1));
  // With the file gone, a second write would show by creating it again.
  fs::remove(path);
  // Having nothing left to write counts as success, so a repeated end returns true.
  EXPECT_TRUE(metrics::FinishRun(0));
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(RunReport, ARunWithoutJobOrFileWritesNothing) {
  Folder folder;
  const fs::path home = fs::current_path();
  // A write to a relative or empty path would land in the current folder; making that the test's
  // folder brings such a file into the listing below.
  fs::current_path(folder.Path());
  metrics::BeginRun(std::nullopt, folder / "none.prom");
  EXPECT_TRUE(metrics::FinishRun(1));
  metrics::BeginRun(metrics::Job::news, "");
  EXPECT_TRUE(metrics::FinishRun(0));
  // The current folder belongs to the whole process and must be left before the destructor deletes
  // it.
  fs::current_path(home);
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporaryFile) {
  Folder folder;
  const std::string path = folder / "m.prom";
  ASSERT_TRUE(metrics::WriteFileAtomically(path, "first\n"));
  ASSERT_TRUE(metrics::WriteFileAtomically(path, "second\n"));
  EXPECT_EQ(readFile(path), "second\n");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"m.prom"});
}

TEST(WriteFileAtomically, WritesAPathWithoutFolderInTheCurrentFolder) {
  Folder folder;
  const fs::path home = fs::current_path();
  fs::current_path(folder.Path());
  const utils::Status written = metrics::WriteFileAtomically("m.prom", "text\n");
  // Going back comes before the ASSERT, which returns on failure and would leave later tests in a
  // deleted folder.
  fs::current_path(home);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(readFile(folder / "m.prom"), "text\n");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"m.prom"});
}

struct Unwritable {
  const char* name;
  std::string relative;  // the file's path inside the test's folder
  // The system's own text for the error, as the C library words it.
  const char* reason;
};

void PrintTo(const Unwritable& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableTest : public testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableTest, FailsWithThePathAndTheReasonAndLeavesTheFolderAsItWas) {
  Folder folder;
  // Both obstacles exist in every case, so one expected listing serves all three.
  std::ofstream(folder / "plain-file") << "x";
  fs::create_directory(folder / "a-folder");
  const std::string path = folder / GetParam().relative;
  const utils::Status written = metrics::WriteFileAtomically(path, "text\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "error while writing metrics to " + path + " : " + std::string(GetParam().reason));
  // For "a-folder" the parent folder is writable, so a temporary file could be made before the
  // write fails; the listing shows that none stays.
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"plain-file", "a-folder"}));
  EXPECT_TRUE(fs::is_empty(folder / "a-folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableTest,
    testing::Values(Unwritable{"MissingFolder", "missing/m.prom", "No such file or directory"},
                    Unwritable{"FileInPlaceOfTheFolder", "plain-file/m.prom", "Not a directory"},
                    Unwritable{"FolderInPlaceOfTheFile", "a-folder", "Is a directory"}),
    [](const testing::TestParamInfo<Unwritable>& c) { return c.param.name; });

TEST(Counters, ManyThreadsCountEveryIncrement) {
  constexpr int threads = 8;
  constexpr int perThread = 20000;
  const metrics::Counts before = metrics::Read();
  {
    // jthread joins in its destructor, so leaving this block waits for all the threads. Without
    // the block, the reading below could miss increments still under way.
    std::vector<std::jthread> counting;
    for (int t = 0; t < threads; ++t) {
      counting.emplace_back([] {
        for (int i = 0; i < perThread; ++i) {
          metrics::Add(metrics::Counter::matchesWritten);
          metrics::AddFetchFailure(metrics::FetchStage::sending);
        }
      });
    }
  }
  const metrics::Counts after = metrics::Read();
  // 8 threads times 20000 increments make 160000; one lost update would give less. The product is
  // widened to match the unsigned 64-bit counts.
  EXPECT_EQ(after[metrics::Counter::matchesWritten] - before[metrics::Counter::matchesWritten],
            std::uint64_t{threads} * perThread);
  EXPECT_EQ(after[metrics::FetchStage::sending] - before[metrics::FetchStage::sending],
            std::uint64_t{threads} * perThread);
  // A counter that no thread touched must stay put, which would reveal increments landing in the
  // wrong slot.
  EXPECT_EQ(after[metrics::Counter::leagues], before[metrics::Counter::leagues]);
}

}  // namespace
