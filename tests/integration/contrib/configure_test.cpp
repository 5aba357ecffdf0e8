// Configuring the project as a server's build does: without GoogleTest, and with a settings file.
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs CMake on the source tree and checks what it leaves behind: cache entries, generated files
// and warnings on standard error. Each test gets a temporary folder; RunConfigure fills its
// "build" subfolder, and Cached and the file checks read from there, so they come after it. The
// source root is two levels above the fixtures folder, as /p is for /p/tests/fixtures.
const fs::path source = fs::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path();

class Configure : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sportscrape-configure-XXXXXX";
    // mkdtemp replaces the Xs in place, so the pattern is a writable array and holds the real name
    // only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Configures into a folder of its own (generator: the one of this build); gives what CMake said.
  support::ProcessResult RunConfigure(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {
        SPORTSCRAPE_CMAKE,          "-S", source.string(), "-B", (dir_ / "build").string(), "-G",
        SPORTSCRAPE_CMAKE_GENERATOR};
    argv.insert(argv.end(), options.begin(), options.end());
    auto result = support::RunProcess(argv, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(300));
    // ASSERT needs a function that returns void, so a failed run is only recorded here and the
    // calling test goes on.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return result;
  }
  std::string Cached(const std::string& name) {
    std::ifstream cache(dir_ / "build" / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
      // Cache lines read NAME:TYPE=VALUE, so SPORTSCRAPE_TESTS:BOOL=OFF gives OFF. The colon keeps
      // a longer name with the same start from matching, and cutting at the first = keeps any
      // later one in the value.
      if (line.starts_with(name + ":")) {
        return line.substr(line.find('=') + 1);
      }
    }
    return "<absent>";
  }

  fs::path dir_;
};

TEST_F(Configure, WithoutGoogleTestTheProgramAloneIsConfigured) {
  RunConfigure({"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_EQ(Cached("SPORTSCRAPE_TESTS"), "OFF");
  EXPECT_FALSE(fs::exists(dir_ / "build" / "tests"));
  EXPECT_FALSE(fs::exists(dir_ / "build" / "demo"));
}

TEST_F(Configure, PlaceholderHostsAreNamedInAWarning) {
  auto result = RunConfigure({"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DdailyHost=www.daily.internal"});
  EXPECT_NE(result.err.find("Placeholder site hosts: scoreSiteHost=www.scores.example,"), std::string::npos)
      << result.err;
  // The one host given on the command line has to be missing from the list of placeholders.
  EXPECT_EQ(result.err.find("dailyHost="), std::string::npos) << result.err;
}

// A copy of contrib/sites.cmake with real hosts: no warning, and the package's build settings say
// what the binary carries.
TEST_F(Configure, SettingsFileGivesTheHostsAndLimits) {
  std::string settings = support::ReadFile((source / "contrib" / "sites.cmake").string());
  for (const std::string host :
       {"scores", "sports-portal", "rugby-portal", "sports-daily", "tt-federation", "football-news"}) {
    const std::string placeholder = "\"www." + host + ".example\"";
    // Stops the test if the placeholder is gone, because replace throws when given npos as its
    // position.
    ASSERT_NE(settings.find(placeholder), std::string::npos) << host;
    settings.replace(settings.find(placeholder), placeholder.size(), "\"www." + host + ".internal:8443\"");
  }
  // 23 is the length of "fetchTimeoutSeconds 120", so the two change together.
  settings.replace(settings.find("fetchTimeoutSeconds 120"), 23, "fetchTimeoutSeconds 95");
  const fs::path file = dir_ / "sites.cmake";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // CMake reads it.
  std::ofstream(file) << settings;
  auto result = RunConfigure({"-C", file.string(), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_EQ(result.err.find("Placeholder"), std::string::npos) << result.err;
  const std::string written = support::ReadFile((dir_ / "build" / "package" / "build-settings").string());
  // The newlines on both sides make this match a whole line, not the tail of a longer name or the
  // start of a longer value.
  EXPECT_NE(written.find("\nscoreSiteHost=www.scores.internal:8443\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nfootballNewsHost=www.football-news.internal:8443\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("\nconnectTimeoutSeconds=30\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nfetchTimeoutSeconds=95\n"), std::string::npos) << written;
  const std::string header = support::ReadFile((dir_ / "build" / "generated" / "settings.hpp").string());
  EXPECT_NE(header.find("dailyHost = \"www.sports-daily.internal:8443\""), std::string::npos) << header;
}

}  // namespace
