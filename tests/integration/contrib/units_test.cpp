// The deployment units of contrib/ as systemd reads them.
#include "integration/contrib/contrib_files.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using contribtest::contrib;
using contribtest::ReplaceAll;

// Every unit of contrib/, as the package ships them all.
std::vector<std::string> contribUnits() {
  std::vector<std::string> units;
  for (const auto& entry : fs::directory_iterator(contrib)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sportscrape") && (name.ends_with(".service") || name.ends_with(".timer"))) {
      units.push_back(name);
    }
  }
  std::sort(units.begin(), units.end());
  return units;
}
const std::vector<std::string> units = contribUnits();

// Returns the first candidate that can be executed, or an empty string, which the callers take as
// the sign to skip.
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
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // systemd reads it.
    std::ofstream(dir_ / "environment") << "POSTGRES_PORT=5432\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of each unit that points at the built binary and a local environment file, so that
  // the check does not depend on an installation.
  std::vector<std::string> LocalCopies() {
    std::vector<std::string> paths;
    for (const std::string& unit : units) {
      std::string text = support::ReadFile((contrib / unit).string());
      text = ReplaceAll(text, "/usr/bin/sportscrape-inspect", SPORTSCRAPE_INSPECT_BINARY);
      text = ReplaceAll(text, "/usr/bin/sportscrape", SPORTSCRAPE_BINARY);
      text = ReplaceAll(text, "/etc/sportscrape/environment", (dir_ / "environment").string());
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
  // verify can warn about a line, an unknown key for instance, and still exit with 0, so standard
  // error must be empty too.
  EXPECT_EQ(result.err, "");
}

TEST_F(Units, JobsRunUnprivilegedOnAReadOnlySystemAtTheirPace) {
  for (const std::string job : {"news", "schedule"}) {
    const std::string service = support::ReadFile((contrib / ("sportscrape-" + job + ".service")).string());
    // The newlines around each setting demand a whole line: "#User=sportscrape" or a longer user
    // name would not match.
    EXPECT_NE(service.find("\nUser=sportscrape\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nNoNewPrivileges=yes\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nProtectSystem=strict\n"), std::string::npos) << job;
    EXPECT_NE(service.find("\nExecStart=/usr/bin/sportscrape " + job + "\n"), std::string::npos) << job;
  }
  // "*:0/10" means every hour from minute 0 in steps of ten: 0, 10, 20, 30, 40 and 50.
  EXPECT_NE(support::ReadFile((contrib / "sportscrape-news.timer").string()).find("\nOnCalendar=*:0/10\n"),
            std::string::npos);
  EXPECT_NE(
      support::ReadFile((contrib / "sportscrape-schedule.timer").string()).find("\nOnCalendar=hourly\n"),
      std::string::npos);
}

// systemd's own score of the sandbox, from 0 (locked down) to 10 (none): the services stay at 1.2
// or below.
TEST_F(Units, ServicesAreExposedAtMostOnePointTwo) {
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
    EXPECT_LE(exposure, 1.2) << path << "\n" << result.out;
  }
}

// What one run may take: memory and tasks bounded, no core file, no address beyond what it
// needs; loopback and the private ranges stay open (Tor, Redis, a database on the LAN).
TEST_F(Units, ServicesHoldWhatOneRunMayTake) {
  for (const std::string& unit : units) {
    if (!unit.ends_with(".service")) {
      continue;
    }
    const std::string service = support::ReadFile((contrib / unit).string());
    for (const std::string line :
         {"MemoryMax=1536M", "TasksMax=128", "LimitCORE=0", "IPAddressDeny=link-local multicast"}) {
      EXPECT_NE(service.find("\n" + line + "\n"), std::string::npos) << unit << ": " << line;
    }
    // One deny list, and no allow list that would open again what it closes.
    EXPECT_EQ(service.find("IPAddressDeny="), service.rfind("IPAddressDeny=")) << unit;
    EXPECT_EQ(service.find("\nIPAddressAllow="), std::string::npos) << unit;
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
