// Configuring the project as a server's build does: without GoogleTest, and with a settings file.
#include "sites/site_hosts.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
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

// A copy of contrib/sites.cmake with real hosts: no warning, and the package's build settings and
// the settings header say what the binary carries.
TEST_F(Configure, SettingsFileGivesTheHostsAndLimits) {
  const std::string example = support::ReadFile((source / "contrib" / "sites.cmake").string());
  const std::regex placeholder(R"re(set\((\w+Host) "www\.([a-z-]+)\.example")re");
  std::vector<std::pair<std::string, std::string>> hosts;
  for (auto m = std::sregex_iterator(example.begin(), example.end(), placeholder);
       m != std::sregex_iterator(); ++m) {
    hosts.emplace_back((*m)[1], "www." + (*m)[2].str() + ".internal:8443");
  }
  ASSERT_EQ(hosts.size(), sites::siteList.size()) << example;
  std::string settings = std::regex_replace(example, placeholder, R"(set($1 "www.$2.internal:8443")");
  settings.replace(settings.find("fetchTimeoutSeconds 120"), 23, "fetchTimeoutSeconds 95");
  const fs::path file = dir_ / "sites.cmake";
  std::ofstream(file) << settings;
  auto result = RunConfigure({"-C", file.string(), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_EQ(result.err.find("Placeholder"), std::string::npos) << result.err;
  const std::string written = support::ReadFile((dir_ / "build" / "package" / "build-settings").string());
  const std::string header = support::ReadFile((dir_ / "build" / "generated" / "settings.hpp").string());
  for (const auto& [setting, host] : hosts) {
    EXPECT_NE(written.find("\n" + setting + "=" + host + "\n"), std::string::npos) << written;
    EXPECT_NE(header.find(setting + " = \"" + host + "\";"), std::string::npos) << header;
  }
  EXPECT_NE(written.find("\nconnectTimeoutSeconds=30\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nfetchTimeoutSeconds=95\n"), std::string::npos) << written;
}

// The build stops when the operators' example leaves a site of the list out, gives one another
// placeholder, or sets a host that the list does not have, and names the line to write. The check
// runs here on a list of two sites of its own.
TEST_F(Configure, SettingsFileMustSetEachHostOfTheList) {
  const std::string first =
      R"(set(firstHost "www.first.example" CACHE STRING "Host of the first site: articles; tables"))";
  const std::string second =
      R"(set(secondHost "www.second.example" CACHE STRING "Host of the second site: articles"))";
  const fs::path file = dir_ / "sites.cmake";
  const fs::path script = dir_ / "check.cmake";
  std::ofstream(script)
      << "cmake_minimum_required(VERSION 3.25)\n"
      << "include(" << (source / "cmake" / "site_list.cmake").string() << ")\n"
      << R"(sportscrape_site(firstSite firstHost www.first.example "first site: articles; tables"))"
      << "\n"
      << R"(sportscrape_site(secondSite secondHost www.second.example "second site: articles"))"
      << "\n"
      << "sportscrape_check_settings_file(" << file.string() << ")\n";
  struct Case {
    std::string text;
    std::string said;  // empty when the file covers the list
  };
  const Case cases[] = {
      {first + "\n" + second, ""},
      {"# Hosts\n" + second + "\n\n" + first + "\n", ""},
      {first + "\n", "\n    " + second + "\n"},
      {first + "\n" + std::regex_replace(second, std::regex("www.second"), "www.deux") + "\n",
       "\n    " + second + "\n"},
      {"# " + first + "\n" + second + "\n", "\n    " + first + "\n"},
      {first + "\n" + second + "\n" + R"(set(thirdHost "www.third.example" CACHE STRING "Host"))" + "\n",
       "thirdHost"},
  };
  for (const Case& c : cases) {
    std::ofstream(file) << c.text;
    const support::ProcessResult result = support::RunProcess(
        {SPORTSCRAPE_CMAKE, "-P", script.string()}, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, c.said.empty() ? 0 : 1) << c.text << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.text << result.err;
  }
}

}  // namespace
