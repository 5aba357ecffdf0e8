// When the metrics file is written and when not: the variable unset or empty, a command line
// that names no job, a file that cannot be written.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using metrics_test::MetricsRun;

// Runs from inside the test's folder, where a file written by default would land.
class InFolder {
 public:
  // home_ is set before the body runs, so it holds the folder the process was in before the
  // change, as an absolute path that stays good afterwards.
  explicit InFolder(const std::string& folder) : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Going back at the end of the scope lets the checks, and the fixture's removal of its folder,
  // run with the process outside that folder.
  ~InFolder() { std::filesystem::current_path(home_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path home_;
};

TEST_F(MetricsRun, NoVariableOrAnEmptyOneWritesAndLogsNothing) {
  // The empty optional leaves the variable out of the call, the other sets it to "". RunJob can't
  // be used here, because it replaces an empty path with File().
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    support::ProcessResult result;
    {
      const InFolder inside(Folder());
      result = value ? support::RunChecked({"news"}, {{"SPORTSCRAPE_METRICS_FILE", *value}})
                     : support::RunChecked({"news"});
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(MetricsRun, APathWithoutFolderIsWrittenInTheWorkingFolder) {
  support::ProcessResult result;
  {
    const InFolder inside(Folder());
    // The relative path isn't empty, so RunJob passes it on as it is. Its name is that of File(),
    // so ReadBack finds the result once the run has started in Folder().
    result = RunJob({"schedule"}, "sportscrape.prom");
  }
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Entries(), std::set<std::string>{"sportscrape.prom"});
  EXPECT_EQ(metrics_test::at(ReadBack("schedule"), "sportscrape_run_exit_status", "schedule"), 0);
}

struct NoJob {
  std::vector<std::string> args;
  int exitCode;
};

// GoogleTest finds this overload by the argument's type and names the failing command line with it
// instead of dumping bytes.
void PrintTo(const NoJob& c, std::ostream* os) {
  *os << "[" << testing::PrintToString(c.args) << "]";
}

class CommandLineWithoutJob : public MetricsRun, public testing::WithParamInterface<NoJob> {};

// The path that RunJob sets is writable, so an empty folder comes from the command line alone.
TEST_P(CommandLineWithoutJob, WritesNoFile) {
  auto result = RunJob(GetParam().args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Rejected, CommandLineWithoutJob,
                         testing::Values(NoJob{{"-h"}, 2}, NoJob{{"-v", "news"}, 2}, NoJob{{}, 1},
                                         NoJob{{"News"}, 1}, NoJob{{"news", "schedule"}, 1},
                                         NoJob{{"news", "--"}, 1}));

struct Unwritable {
  const char* name;
  std::string relative;  // the metrics path inside the test's folder
  // The system's text for the error, with which the log line must end.
  const char* reason;
};

void PrintTo(const Unwritable& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableFile : public MetricsRun, public testing::WithParamInterface<Unwritable> {
 protected:
  // A plain file and an empty folder to stand where a folder or the file should be.
  std::string Prepare() {
    // The temporary stream is destroyed at the end of the statement, so the file is closed before
    // the run starts.
    std::ofstream(Folder() + "/plain-file") << "x";
    std::filesystem::create_directory(Folder() + "/a-folder");
    return Folder() + "/" + GetParam().relative;
  }
  std::string FailureLine(const std::string& path) const {
    return "error while writing metrics to " + path + " : " + GetParam().reason;
  }
};

TEST_P(UnwritableFile, IsOneLineAtTheEndOfARunThatStillSucceeds) {
  const std::string path = Prepare();
  auto result = RunJob({"news"}, path);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // With no source in the database the news job logs nothing itself, which leaves the failure line
  // alone.
  EXPECT_EQ(support::LogMessages(result.err), std::vector<std::string>{FailureLine(path)});
  EXPECT_EQ(Entries(), (std::set<std::string>{"plain-file", "a-folder"}));
}

// Nothing follows a fatal line: the file that could not be written is said just before it.
TEST_P(UnwritableFile, IsSaidBeforeTheFatalLineAndLeavesItsStatus) {
  const std::string path = Prepare();
  AddRefusedItem();
  auto result = RunJob({"news"}, path);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[1], FailureLine(path));
  EXPECT_EQ(logged[2], RefusedItemLine());
}

// The three paths fail at different points: the parent is missing, the parent is a plain file, or
// the target itself is a folder. The names become part of the test names, so they must be plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableFile,
    testing::Values(Unwritable{"MissingFolder", "missing/sportscrape.prom", "No such file or directory"},
                    Unwritable{"FileInPlaceOfTheFolder", "plain-file/sportscrape.prom", "Not a directory"},
                    Unwritable{"FolderInPlaceOfTheFile", "a-folder", "Is a directory"}),
    [](const testing::TestParamInfo<Unwritable>& c) { return c.param.name; });

}  // namespace
