// The cron recipe of contrib/ run as cron runs it, and the environment file that it shares with
// the systemd units.
#include "integration/contrib/contrib_files.hpp"
#include "support/mute_server.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using contribtest::contrib;
using contribtest::ReplaceAll;
// cron gives a job this PATH and little else.
const std::map<std::string, std::string> cronEnv = {{"PATH", "/usr/bin:/bin"}};

// A value as the environment file writes it: between single quotes, a single quote as '"'"'.
std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    // Closes the quotes, adds the single quote inside double quotes and opens them again: o'd
    // becomes 'o'"'"'d'. Nothing else needs care, as sh takes all other characters between single
    // quotes literally.
    out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  }
  return out + "'";
}

// The lines of the cron file that would run a job: the shipped file has none, an operator
// removes the "#" in front of each.
std::vector<std::string> jobLines(const std::string& text, bool enabled) {
  std::vector<std::string> lines;
  std::istringstream recipe(text);
  const std::regex entry(enabled ? "^[0-9*].* sportscrape .*" : "^#[0-9*].* sportscrape .*");
  for (std::string line; std::getline(recipe, line);) {
    if (std::regex_match(line, entry)) {
      lines.push_back(enabled ? line : line.substr(1));
    }
  }
  return lines;
}

// The command of the recipe's line for a job, as cron hands it to the shell: what follows the
// five time fields and the user, with each \% read as a %.
std::string recipeCommand(const std::string& job) {
  for (const std::string& line :
       jobLines(support::ReadFile((contrib / "sportscrape.cron").string()), false)) {
    if (line.find("/usr/bin/sportscrape " + job + " ") == std::string::npos) {
      continue;
    }
    std::size_t at = 0;
    for (int field = 0; field < 6; ++field) {
      at = line.find_first_not_of(' ', at);
      at = line.find(' ', at);
    }
    std::string command = line.substr(line.find_first_not_of(' ', at));
    // A bare % would end the command there and feed the rest to its standard input.
    EXPECT_FALSE(std::regex_search(command, std::regex(R"((^|[^\\])%)"))) << command;
    return std::regex_replace(command, std::regex(R"(\\%)"), "%");
  }
  ADD_FAILURE() << "no line for " << job << " in the cron recipe";
  return "";
}

// Owns a new folder under /tmp and removes it with its contents at the end of its scope. It cannot
// be copied, as the first copy to go would delete the folder under the other.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/sportscrape-cron-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~TempDir() { fs::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// systemd's reader of environment files, as its environment.d generator runs it: the same parser
// as EnvironmentFile=, with $ expansion on top (so the values below hold no $).
const std::string systemdReader =
    "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";

TEST(EnvironmentFile, ShellAndSystemdReadTheSameValues) {
  if (access(systemdReader.c_str(), X_OK) != 0) {
    GTEST_SKIP() << systemdReader << " is not installed here (Debian package systemd)";
  }
  // The values hold what a reader could mangle: both kinds of quotes, outer and repeated blanks, a
  // # after a blank, and backslashes before ordinary letters.
  const std::vector<std::string> values = {
      "pa ss'wo\\rd", "  two  blanks  ", "a \"quoted\" word", "x # not a comment", "back\\\\slashes\\n", "'",
      "plain"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    TempDir dir;
    // The reader looks for .conf files in environment.d under XDG_CONFIG_HOME, which is set to
    // this folder below.
    fs::create_directories(dir.Path() + "/environment.d");
    const std::string file = dir.Path() + "/environment.d/sportscrape.conf";
    std::ofstream(file) << "# a comment\nPOSTGRES_PASSWORD=" << quoted(value) << "\n";
    // The argument after the script becomes $0, so the path needs no quoting inside it. printf %s
    // adds no newline, so the output can be compared exactly.
    auto sh =
        support::RunProcess({"/bin/sh", "-c", "set -a; . \"$0\"; printf %s \"$POSTGRES_PASSWORD\"", file},
                            cronEnv, std::chrono::seconds(30));
    EXPECT_EQ(sh.exitCode, 0) << sh.err;
    EXPECT_EQ(sh.out, value);
    // The reader prints NAME="..." lines, quoted for sh.
    auto systemd = support::RunProcess(
        {"/bin/sh", "-c", "eval \"$(\"$0\")\"; printf %s \"$POSTGRES_PASSWORD\"", systemdReader},
        {{"PATH", "/usr/bin:/bin"},
         {"XDG_CONFIG_HOME", dir.Path()},
         {"XDG_CONFIG_DIRS", dir.Path() + "/none"}},
        std::chrono::seconds(30));
    EXPECT_EQ(systemd.exitCode, 0) << systemd.err;
    EXPECT_EQ(systemd.out, value);
  }
}

TEST(EnvironmentFile, TheExampleReadsUnderSh) {
  auto sh =
      support::RunProcess({"/bin/sh", "-c",
                           "set -a; . \"$0\"; printf '%s|%s|%s|%s|%s' \"$POSTGRES_HOST\" \"$POSTGRES_PORT\" "
                           "\"$POSTGRES_USERNAME\" \"$POSTGRES_PASSWORD\" \"$POSTGRES_DATABASE\"",
                           (contrib / "environment").string()},
                          cronEnv, std::chrono::seconds(30));
  EXPECT_EQ(sh.exitCode, 0) << sh.err;
  // The blank in "change me" survives only if the example quotes its value, and the bars show
  // which field is wrong.
  EXPECT_EQ(sh.out, "127.0.0.1|5432|sportscrape|change me|webapp");
}

class CronRecipe : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // Values go through quoted, so a password with blanks or quotes reaches the job whole. The
    // stream closes when SetUp returns, before a test reads the file.
    std::ofstream env(dir_.Path() + "/environment");
    for (const auto& [name, value] : Pg().Env()) {
      env << name << "=" << quoted(value) << "\n";
    }
    // Opening a lock or log file for writing does not create its folder, so both must exist before
    // the command runs.
    fs::create_directories(dir_.Path() + "/lock");
    fs::create_directories(dir_.Path() + "/log");
    const std::string link = "http://" + support::dailyHost + "/football/article.html";
    AddSource("daily", support::Rss({{"Un titre", link, "Le résumé", {}, ""}}));
    Web().Serve(
        support::dailyHost, "/football/article.html",
        support::Html(support::DailyArticle("Le chapeau", {"Un paragraphe."}, "Une autrice", {"Ligue 1"})));
  }

  // The recipe's command with this build's binary and the test's folders in place of the server's.
  std::string Command(const std::string& job) {
    std::string line = recipeCommand(job);
    line = ReplaceAll(line, "/usr/bin/sportscrape", SPORTSCRAPE_BINARY);
    line = ReplaceAll(line, "/etc/sportscrape/environment", dir_.Path() + "/environment");
    line = ReplaceAll(line, "/run/lock/sportscrape", dir_.Path() + "/lock");
    return ReplaceAll(line, "/var/log/sportscrape", dir_.Path() + "/log");
  }

  TempDir dir_;
};

// The file as the package installs it runs nothing, and holds one line per job to enable.
TEST(CronFile, RunsNothingUntilEnabled) {
  const std::string text = support::ReadFile((contrib / "sportscrape.cron").string());
  EXPECT_TRUE(jobLines(text, true).empty()) << text;
  EXPECT_EQ(jobLines(text, false).size(), 3U) << text;  // news, schedule and the daily check
}

// The log of a run ends on a line of the recipe's own, dated as the program's lines are.
const std::regex closingLine(R"((^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"
                             R"(sportscrape (news|schedule) ended with exit status ([0-9]+)\n$)");

std::string closingStatus(const std::string& log) {
  std::smatch m;
  return std::regex_search(log, m, closingLine) ? m[3].str() : "no closing line";
}

TEST_F(CronRecipe, NewsLineRunsUnderShWithCronsPathAndWritesRows) {
  const std::string line = Command("news");
  ASSERT_NE(line.find("/usr/bin/timeout 30m "), std::string::npos) << line;
  auto run = support::RunProcess({"/bin/sh", "-c", line}, cronEnv, std::chrono::seconds(120));
  const std::string log = support::ReadFile(dir_.Path() + "/log/news.log");
  EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err << log;
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser = 'Le chapeau'"), 1);
  EXPECT_NE(log.find("Adding news http://"), std::string::npos);
  EXPECT_EQ(closingStatus(log), "0") << log;
}

TEST_F(CronRecipe, ScheduleLineRunsUnderShWithCronsPathAndWritesRows) {
  AddScoreLeague(41, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Nice", "Brest", "/m/1"}}}})));
  const std::string line = Command("schedule");
  auto run = support::RunProcess({"/bin/sh", "-c", line}, cronEnv, std::chrono::seconds(120));
  const std::string log = support::ReadFile(dir_.Path() + "/log/schedule.log");
  EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err << log;
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
  EXPECT_NE(log.find("New match #"), std::string::npos);
  EXPECT_EQ(closingStatus(log), "0") << log;
}

// A run that ends otherwise says so in its last line: a fatal line, the time limit, a kill. The
// database here takes the connection and never answers, so the run waits until it is ended.
TEST_F(CronRecipe, LastLineGivesHowTheRunEnded) {
  support::MuteServer mute;
  struct Case {
    std::string from;  // a part of the recipe's line, replaced by `to`
    std::string to;
    std::string status;
  };
  const Case cases[] = {
      {"/usr/bin/timeout 30m ", "/usr/bin/timeout 30m env POSTGRES_PORT=notaport ", "1"},
      {"/usr/bin/timeout 30m ",
       "/usr/bin/timeout 0.2s env POSTGRES_PORT=" + std::to_string(mute.Port()) + " ", "124"},
      {"/usr/bin/timeout 30m ",
       "/usr/bin/timeout -s KILL 0.2s env POSTGRES_PORT=" + std::to_string(mute.Port()) + " ", "137"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    fs::remove(dir_.Path() + "/log/news.log");
    const std::string line = ReplaceAll(Command("news"), c.from, c.to);
    auto run = support::RunProcess({"/bin/sh", "-c", line}, cronEnv, std::chrono::seconds(120));
    const std::string log = support::ReadFile(dir_.Path() + "/log/news.log");
    EXPECT_EQ(run.exitCode, 0) << run.err << log;  // the closing line's own status
    EXPECT_EQ(closingStatus(log), c.status) << log;
  }
}

// A run that finds the job's lock taken stays out of the way of the one that holds it, and
// writes nothing into the log that the other run is writing.
TEST_F(CronRecipe, NewsLineSkipsWhileTheLockIsHeld) {
  const std::string lock = dir_.Path() + "/lock/news.lock";
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  auto run = support::RunProcess({"/bin/sh", "-c", Command("news")}, cronEnv, std::chrono::seconds(120));
  close(fd);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
  EXPECT_EQ(support::ReadFile(dir_.Path() + "/log/news.log"), "");
}

// Once the package is removed (its conffiles, this one and the environment file, stay until
// purge) a line that the operator enabled does nothing: no output for cron to mail.
TEST_F(CronRecipe, LinesDoNothingOnceTheProgramIsGone) {
  for (const std::string job : {"news", "schedule"}) {
    std::string line = ReplaceAll(Command(job), SPORTSCRAPE_BINARY, dir_.Path() + "/removed/sportscrape");
    line = ReplaceAll(line, dir_.Path() + "/environment", dir_.Path() + "/removed/environment");
    auto run = support::RunProcess({"/bin/sh", "-c", line}, cronEnv, std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << job;
    EXPECT_EQ(run.out + run.err, "") << job;
    EXPECT_FALSE(fs::exists(dir_.Path() + "/log/" + job + ".log")) << job;
  }
}

}  // namespace
