// The version that cmake/version.cmake reads from a tree, on small git repositories made here: the
// forms it takes and the order in which Debian sorts them.
#include "integration/contrib/contrib_files.hpp"
#include "support/child_process.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a throwaway git repository, runs the CMake version script on it in script mode, and
// checks the version the script writes. The fixture keeps the repository and the script's output
// side by side in one temporary directory. The test takes that single repository through
// successive commits and tags, so its steps depend on their order. The versions collected on the
// way are then compared pair by pair with dpkg.
const fs::path sources = contribtest::contrib.parent_path();

class Version : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::internal::MakeTempDir("sportscrape-version-");
    repo_ = dir_ / "repo";
    fs::create_directories(repo_);
  }
  void TearDown() override { support::internal::RemoveTree(dir_.string()); }

  // Runs git inside the test repository and returns the first line of its output. The identity
  // comes through -c because HOME is the temporary directory. A failing command is recorded as a
  // test failure but does not stop the test.
  std::string Git(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/git", "-C", repo_.string(), "-c", "user.name=Test", "-c", "user.email=test@example.org"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = support::RunProcess(argv, Env(), std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << args[0] << "\n" << result.err;
    return result.out.substr(0, result.out.find('\n'));
  }
  void Commit(const std::string& text) {
    std::ofstream(repo_ / "file") << text;
    Git({"add", "file"});
    Git({"commit", "-q", "-m", text});
  }
  std::string Hash() { return Git({"rev-parse", "--short=7", "HEAD"}); }

  // What the script writes for the tree, with project version 0.1.0.
  std::string Described(const fs::path& tree, const std::string& override = "") {
    const fs::path out = dir_ / "out";
    // Starting from an empty directory keeps a version written by an earlier call from being read
    // as this one's.
    fs::remove_all(out);
    fs::create_directories(out);
    auto result =
        support::RunProcess({SPORTSCRAPE_CMAKE, "-DSOURCE_DIR=" + tree.string(), "-DPROJECT_VERSION=0.1.0",
                             "-DVERSION_OVERRIDE=" + override, "-DOUTPUT_DIR=" + out.string(), "-P",
                             (sources / "cmake" / "version.cmake").string()},
                            Env(), std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string version = support::ReadFile((out / "version.txt").string());
    // The last character is the newline that ends the file; pop_back on an empty string would be
    // undefined.
    if (!version.empty()) {
      version.pop_back();
    }
    // The generated C++ source must carry the same version as the text file.
    EXPECT_NE(support::ReadFile((out / "version.cpp").string()).find("version = \"" + version + "\";"),
              std::string::npos);
    return version;
  }
  std::map<std::string, std::string> Env() const {
    // HOME and GIT_CONFIG_NOSYSTEM keep the user's and the machine's git settings from changing
    // the results.
    return {{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  }

  fs::path dir_;
  fs::path repo_;
};

TEST_F(Version, FollowsTheTagsAndSortsAsDebianDoes) {
  // Kept in the order in which the versions must rise.
  std::vector<std::pair<std::string, std::string>> seen;  // what the tree was, its version
  const auto note = [&](const std::string& what, const std::string& version) {
    seen.emplace_back(what, version);
  };

  EXPECT_EQ(Described(repo_), "0.1.0") << "a tree that is no clone";
  Git({"init", "-q"});
  EXPECT_EQ(Described(repo_), "0.1.0") << "a clone without a commit";
  Commit("one");
  Commit("two");
  EXPECT_EQ(Described(repo_), "0.1.0+2.g" + Hash()) << "no tag: the commit count";
  Git({"tag", "v0.1.0"});
  note("the release", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.1.0");
  Commit("three");
  Commit("four");
  note("two commits later", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.1.0+2.g" + Hash());
  std::ofstream(repo_ / "file") << "changed";
  note("changes not committed", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.1.0+2.g" + Hash() + ".dirty");
  // Ten more commits on top of two make 12, which must sort above the earlier 2 as a number,
  // though as text "12" comes before "2".
  for (int i = 5; i <= 14; ++i) {
    Commit(std::to_string(i));
  }
  note("twelve commits later", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.1.0+12.g" + Hash());
  // The tag's hyphen becomes a tilde, which Debian sorts before the end of a string, so 0.2.0~rc1
  // stays below 0.2.0.
  Git({"tag", "v0.2.0-rc1"});
  note("a pre-release", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.2.0~rc1");
  Commit("15");
  note("past the pre-release", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.2.0~rc1+1.g" + Hash());
  Git({"tag", "v0.2.0"});
  note("the next release", Described(repo_));
  EXPECT_EQ(seen.back().second, "0.2.0");

  // Each version must be strictly lower than the next, so two equal neighbours fail as well.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    auto compared =
        support::RunProcess({"/usr/bin/dpkg", "--compare-versions", seen[i - 1].second, "lt", seen[i].second},
                            Env(), std::chrono::seconds(30));
    EXPECT_EQ(compared.exitCode, 0) << seen[i - 1].first << " " << seen[i - 1].second << " sorts below "
                                    << seen[i].first << " " << seen[i].second;
  }

  // A copy of the sources inside another repository is no clone of its own; a version given by
  // hand wins over everything.
  fs::create_directories(repo_ / "copy");
  // The enclosing repository is at v0.2.0 by now, so 0.1.0 shows that its tag was not picked up.
  EXPECT_EQ(Described(repo_ / "copy"), "0.1.0");
  EXPECT_EQ(Described(repo_, "0.3.0+local1"), "0.3.0+local1");
}

}  // namespace
