// The deployment units of contrib/ as systemd reads them.
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path contrib = fs::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path() / "contrib";
const std::vector<std::string> units = {"sportscrape-news.service",     "sportscrape-news.timer",
                                        "sportscrape-schedule.service", "sportscrape-schedule.timer",
                                        "sportscrape-check.service",    "sportscrape-check.timer"};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string systemdAnalyze() {
  for (const char* candidate : {"/usr/bin/systemd-analyze", "/bin/systemd-analyze"}) {
    if (access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sportscrape-units-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "environment") << "POSTGRES_PORT=5432\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of each unit that points at the built binary and a local environment file, so that
  // the check does not depend on an installation.
  std::vector<std::string> LocalCopies() {
    std::vector<std::string> paths;
    for (const std::string& unit : units) {
      std::string text = support::ReadFile((contrib / unit).string());
      text = replaceAll(text, "/usr/bin/sportscrape-inspect", SPORTSCRAPE_INSPECT_BINARY);
      text = replaceAll(text, "/usr/bin/sportscrape ", std::string(SPORTSCRAPE_BINARY) + " ");
      text = replaceAll(text, "/etc/sportscrape/environment", (dir_ / "environment").string());
      std::ofstream(dir_ / unit) << text;
      paths.push_back((dir_ / unit).string());
    }
    return paths;
  }

  fs::path dir_;
};

TEST_F(Units, SystemdAcceptsEveryUnit) {
  const std::string analyze = systemdAnalyze();
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed here";
  }
  std::vector<std::string> argv = {analyze, "verify", "--man=no"};
  for (const std::string& path : LocalCopies()) {
    argv.push_back(path);
  }
  auto result = support::RunProcess(argv, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(60));
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(Units, JobsRunUnprivilegedOnAReadOnlySystemAtTheirPace) {
  for (const std::string job : {"news", "schedule"}) {
    const std::string service = support::ReadFile((contrib / ("sportscrape-" + job + ".service")).string());
    EXPECT_NE(service.find("\nUser=sportscrape\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nNoNewPrivileges=yes\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nProtectSystem=strict\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nExecStart=/usr/bin/sportscrape " + job + "\n"), std::string::npos) << job;
  }
  EXPECT_NE(support::ReadFile((contrib / "sportscrape-news.timer").string()).find("\nOnCalendar=*:0/10\n"),
            std::string::npos);
  EXPECT_NE(
      support::ReadFile((contrib / "sportscrape-schedule.timer").string()).find("\nOnCalendar=hourly\n"),
      std::string::npos);
}

// systemd's own score of the sandbox, from 0 (locked down) to 10 (none): the services stay at 2.0
// or below.
TEST_F(Units, ServicesAreExposedAtMostTwo) {
  const std::string analyze = systemdAnalyze();
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed here";
  }
  const std::vector<std::string> copies = LocalCopies();
  for (const std::string& path : copies) {
    if (!path.ends_with(".service")) {
      continue;
    }
    auto result = support::RunProcess({analyze, "security", "--offline=true", "--no-pager", path},
                                      {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(60));
    const std::string marker = "Overall exposure level for " + fs::path(path).filename().string() + ": ";
    const std::size_t at = result.out.find(marker);
    ASSERT_NE(at, std::string::npos) << result.out << result.err;
    const double exposure = std::stod(result.out.substr(at + marker.size()));
    EXPECT_LE(exposure, 2.0) << path << "\n" << result.out;
  }
}

TEST_F(Units, ServicesStartAfterTheRealServersAndDropEveryPrivilege) {
  for (const std::string job : {"news", "schedule", "check"}) {
    const std::string service = support::ReadFile((contrib / ("sportscrape-" + job + ".service")).string());
    // Debian's tor.service only starts tor@default.service, which runs the client.
    EXPECT_NE(service.find("\nAfter=network-online.target tor@default.service "), std::string::npos) << job;
    for (const std::string line :
         {"CapabilityBoundingSet=", "SystemCallFilter=@system-service",
          "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "RestrictNamespaces=yes", "ProtectClock=yes",
          "ProtectKernelLogs=yes", "ProtectHostname=yes", "ProtectProc=invisible",
          "MemoryDenyWriteExecute=yes", "UMask=0077"}) {
      EXPECT_NE(service.find("\n" + line + "\n"), std::string::npos) << job << ": " << line;
    }
    EXPECT_NE(service.find("\n#OnFailure="), std::string::npos) << job;
  }
}

}  // namespace
