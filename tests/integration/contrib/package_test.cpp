// The Debian package that cpack makes of this build, read with dpkg-deb.
#include "limits/limits.hpp"
#include "sites/site_hosts.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The install test passes its own PATH instead, because dpkg also needs the tools in the sbin
// folders.
const std::map<std::string, std::string> plainEnv = {{"PATH", "/usr/bin:/bin"}};

// Runs a tool and returns its standard output. An unexpected status is recorded as a failure
// without stopping the test, so callers still get whatever was printed. argv needs at least two
// entries, since the failure message reads argv[1].
std::string run(const std::vector<std::string>& argv, int wantStatus = 0) {
  auto result = support::RunProcess(argv, plainEnv, std::chrono::seconds(300));
  EXPECT_EQ(result.exitCode, wantStatus) << argv[0] << " " << argv[1] << "\n" << result.out << result.err;
  return result.out;
}

// Each test gets a package of its own: SetUp runs cpack into a fresh folder and notes the .deb,
// the tests query it through Field, Member or run, and TearDown deletes the folder with all that
// was unpacked there.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    // This check comes before dir_ is set. After a skip TearDown still runs, and removing an empty
    // path does nothing.
    if (access("/usr/bin/dpkg-deb", X_OK) != 0 || access("/usr/bin/dpkg-shlibdeps", X_OK) != 0) {
      GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed here (Debian packages dpkg, dpkg-dev)";
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and it
    // holds the real path afterwards.
    char pattern[] = "/tmp/sportscrape-package-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    run({SPORTSCRAPE_CPACK, "--config", SPORTSCRAPE_CPACK_CONFIG, "-G", "DEB", "-B", dir_.string()});
    // Only the top level is scanned, so cpack's own working tree below it is not searched.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".deb") {
        deb_ = entry.path().string();
      }
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests use deb_ without
    // checking it.
    ASSERT_FALSE(deb_.empty()) << "cpack made no .deb in " << dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // With a single name dpkg-deb prints just the value and a newline, hence the "\n" in the exact
  // comparisons.
  std::string Field(const std::string& name) { return run({"/usr/bin/dpkg-deb", "--field", deb_, name}); }
  // The path must be relative: joined to a path that starts with "/", fs::path would drop the
  // extraction folder and the machine's own file would be read. The whole package is unpacked on
  // each call.
  std::string Member(const std::string& path) {
    const fs::path out = dir_ / "extracted";
    run({"/usr/bin/dpkg-deb", "--extract", deb_, out.string()});
    return support::ReadFile((out / path).string());
  }

  fs::path dir_;
  std::string deb_;
};

TEST_F(Package, ControlNamesTheLibrariesAndRecommendsTheServers) {
  EXPECT_EQ(Field("Package"), "sportscrape\n");
  const std::string depends = Field("Depends");
  // The space after a library's name makes the match end there and asks for a version: "libpq5 (>=
  // 9)" matches, while "libpq5," or a longer package name does not.
  for (const std::string library : {"adduser", "libcurl4 ", "libpq5 ", "libhiredis0.14 ", "libmodest0 ",
                                    "libre2-9 ", "libxml2 ", "libfmt9 ", "libssl3 "}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  }
  EXPECT_EQ(Field("Recommends"), "tor, redis-server\n");
  // dpkg keeps an operator's edits only in files listed as conffiles; the reinstall in the install
  // test depends on this entry.
  const std::string conffiles = run({"/usr/bin/dpkg-deb", "--info", deb_, "conffiles"});
  EXPECT_NE(conffiles.find("/etc/sportscrape/environment\n"), std::string::npos) << conffiles;
}

TEST_F(Package, HoldsTheProgramTheUnitsAndTheEnvironmentFile) {
  const std::string listing = run({"/usr/bin/dpkg-deb", "--contents", deb_});
  struct Entry {
    std::string mode;
    std::string path;
  };
  const std::vector<Entry> entries = {
      {"-rwxr-xr-x", "./usr/bin/sportscrape"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-news.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-news.timer"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-schedule.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-schedule.timer"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-check.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-check.timer"},
      {"-rw-r-----", "./etc/sportscrape/environment"},
      {"-rw-r--r--", "./usr/share/doc/sportscrape/build-settings"},
      {"-rw-r--r--", "./usr/share/doc/sportscrape/examples/cron.d-sportscrape"},
      {"drwxr-xr-x", "./var/log/sportscrape/"},
  };
  for (const Entry& e : entries) {
    // Matches one whole line of the listing: mode, owner, size, date, time, path. Only dots are
    // escaped, so "./usr" becomes "\./usr"; a path with another regex character, such as "+",
    // would need escaping too.
    const std::regex line("(^|\n)" + e.mode + " root/root +[0-9]+ [-0-9]+ [:0-9]+ " +
                          std::regex_replace(e.path, std::regex(R"([.])"), R"(\.)") + "\n");
    EXPECT_TRUE(std::regex_search(listing, line)) << e.mode << " " << e.path << " in\n" << listing;
  }
  // Every installed program lands beside the main one, and nothing under /usr/local.
  EXPECT_EQ(listing.find("/usr/local/"), std::string::npos) << listing;
  // The units run the packaged program.
  EXPECT_NE(
      Member("lib/systemd/system/sportscrape-news.service").find("\nExecStart=/usr/bin/sportscrape news\n"),
      std::string::npos);
}

// The hosts and limits that the binary was built with, readable on the server.
TEST_F(Package, BuildSettingsAreThoseOfTheBinary) {
  const std::string settings = Member("usr/share/doc/sportscrape/build-settings");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"connectTimeoutSeconds", std::to_string(limits::runLimits.connectTimeoutSeconds)},
      {"fetchTimeoutSeconds", std::to_string(limits::runLimits.fetchTimeoutSeconds)},
      {"databaseConnectTimeoutSeconds", std::to_string(limits::runLimits.databaseConnectTimeoutSeconds)},
  };
  // The hosts come from the site list itself, so a site added there is expected in the package
  // without a change here.
  for (const sites::SiteHost& site : sites::siteList) {
    expected.emplace_back(site.setting, site.host);
  }
  for (const auto& [name, value] : expected) {
    // The newlines on both sides pin the whole line: an expected value of 1 is not satisfied by a
    // line that says 10.
    EXPECT_NE(settings.find("\n" + name + "=" + value + "\n"), std::string::npos) << name << " in\n"
                                                                                  << settings;
  }
}

// The maintainer scripts make the user and give it its files; they enable nothing.
TEST_F(Package, MaintainerScriptsMakeTheUserAndEnableNoUnit) {
  const fs::path control = dir_ / "control";
  run({"/usr/bin/dpkg-deb", "--control", deb_, control.string()});
  const std::string postinst = support::ReadFile((control / "postinst").string());
  EXPECT_NE(postinst.find("adduser --system"), std::string::npos);
  EXPECT_NE(postinst.find("--shell /usr/sbin/nologin"), std::string::npos);
  // The archive stores this file as root/root; the script hands it to the sportscrape group, whose
  // read bit in 0640 lets the service user read the password.
  EXPECT_NE(postinst.find("root sportscrape 0640 /etc/sportscrape/environment"), std::string::npos);
  for (const std::string script : {"postinst", "postrm"}) {
    const std::string text = support::ReadFile((control / script).string());
    for (const std::string command :
         {"systemctl enable", "systemctl start", "deb-systemd-helper", "invoke-rc.d"}) {
      EXPECT_EQ(text.find(command), std::string::npos) << script << ": " << command;
    }
    // With -n the shell only parses the script, so a syntax error shows without anything being
    // run.
    run({"/bin/sh", "-n", (control / script).string()});
  }
}

// Installed, reinstalled over a changed environment file, then purged, in a mount namespace where
// /etc, /usr and /var are overlays on a throwaway folder and /run is empty: the machine is left
// as it was.
TEST_F(Package, InstallsTheUserAndTheModesAndPurgesClean) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "installing the package needs root and unshare";
  }
  // The tmpfs comes first because an overlay needs its upper and work folders on one filesystem.
  // The overlay on /var also covers dpkg's database, so the installation is recorded only in the
  // throwaway layer. set -e stops at the first step that fails.
  const std::string script = R"sh(set -e
top=$1; deb=$2
mount -t tmpfs tmpfs "$top"
for d in etc usr var; do
  mkdir "$top/$d" "$top/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$top/$d,workdir=$top/$d.work" "/$d"
done
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 1777 /run/lock
dpkg -i "$deb" >/dev/null
echo "user $(getent passwd sportscrape | cut -d: -f6,7)"
stat -c "%A %U:%G %n" /etc/sportscrape /etc/sportscrape/environment /var/log/sportscrape /run/lock/sportscrape
ls /etc/systemd/system/timers.target.wants 2>/dev/null | grep sportscrape || echo "no timer enabled"
echo "POSTGRES_DATABASE='kept'" >>/etc/sportscrape/environment
dpkg -i "$deb" >/dev/null
echo "kept $(tail -n 1 /etc/sportscrape/environment)"
dpkg --purge sportscrape >/dev/null
ls -d /etc/sportscrape /var/log/sportscrape 2>/dev/null || echo "purged"
)sh";
  const fs::path top = dir_ / "root";
  fs::create_directories(top);
  // After -c and the script, "install" becomes $0, the folder $1 and the package $2. The mounts
  // belong to the new namespace and vanish when its last process ends.
  auto result = support::RunProcess(
      {"/usr/bin/unshare", "--mount", "--fork", "/bin/sh", "-c", script, "install", top.string(), deb_},
      {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, std::chrono::seconds(300));
  if (result.exitCode != 0 && result.err.find("mount") != std::string::npos) {
    GTEST_SKIP() << "no overlay mounts here: " << result.err;
  }
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  // The output is compared whole and in order, so each line the script prints needs its
  // counterpart here. The "s" in the log folder's mode gives new logs the adm group.
  EXPECT_EQ(result.out,
            "user /nonexistent:/usr/sbin/nologin\n"
            "drwxr-x--- root:sportscrape /etc/sportscrape\n"
            "-rw-r----- root:sportscrape /etc/sportscrape/environment\n"
            "drwxr-s--- sportscrape:adm /var/log/sportscrape\n"
            "drwxr-x--- sportscrape:sportscrape /run/lock/sportscrape\n"
            "no timer enabled\n"
            "kept POSTGRES_DATABASE='kept'\n"
            "purged\n")
      << result.err;
}

TEST_F(Package, LintianFindsNoError) {
  if (access("/usr/bin/lintian", X_OK) != 0) {
    GTEST_SKIP() << "lintian is not installed here";
  }
  // Lintian's warnings leave the status at 0; only its errors fail the test.
  auto result = support::RunProcess({"/usr/bin/lintian", "--fail-on", "error", deb_}, plainEnv,
                                    std::chrono::seconds(300));
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // What is left is shown, not failed: the program has no manual page.
  std::cout << result.out;
}

}  // namespace
