// The Debian package that cpack makes of this build, read with dpkg-deb, readelf and lintian, and
// installed, upgraded, removed and purged on overlays. ctest builds it once, before these cases
// (the fixture in tests/CMakeLists.txt); run alone, the binary builds it when the folder holds
// none.
#include "limits/limits.hpp"
#include "sites/site_hosts.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The environment handed to child processes holds a search path and nothing else, so the locale or
// settings of whoever runs the tests are not passed on.
const std::map<std::string, std::string> plainEnv = {{"PATH", "/usr/bin:/bin"}};
const fs::path packageDir = SPORTSCRAPE_PACKAGE_DIR;

// Runs a command and returns its standard output. A wrong exit status is recorded as a failure,
// but the test goes on with whatever was printed. argv needs at least two elements, because the
// failure message prints argv[1].
std::string run(const std::vector<std::string>& argv, int wantStatus = 0) {
  auto result = support::RunProcess(argv, plainEnv, std::chrono::seconds(300));
  EXPECT_EQ(result.exitCode, wantStatus) << argv[0] << " " << argv[1] << "\n" << result.out << result.err;
  return result.out;
}

// Finds the built package. When the folder is missing or holds no .deb, cpack builds one into it
// and the folder is read again. With several packages the test is marked as failed, and the one
// used is whichever the directory iteration lists first, an order that is not defined.
std::string packagePath() {
  std::vector<std::string> debs;
  if (fs::is_directory(packageDir)) {
    for (const auto& entry : fs::directory_iterator(packageDir)) {
      if (entry.path().extension() == ".deb") {
        debs.push_back(entry.path().string());
      }
    }
  }
  if (debs.empty()) {
    run({SPORTSCRAPE_CPACK, "--config", SPORTSCRAPE_CPACK_CONFIG, "-G", "DEB", "-B", packageDir.string()});
    return packagePath();
  }
  EXPECT_EQ(debs.size(), 1U) << "more than one package in " << packageDir;
  return debs.front();
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tools are checked before packagePath, which may have to build the package.
    if (access("/usr/bin/dpkg-deb", X_OK) != 0 || access("/usr/bin/dpkg-shlibdeps", X_OK) != 0) {
      GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed here (Debian packages dpkg, dpkg-dev)";
    }
    deb_ = packagePath();
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/sportscrape-package-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when no folder was made and dir_ is still empty.
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  // Reads one control field. The value keeps the newline that dpkg-deb prints, so comparisons
  // either include "\n" or strip it first.
  std::string Field(const std::string& name) { return run({"/usr/bin/dpkg-deb", "--field", deb_, name}); }
  // The package's files below a folder of this test.
  fs::path Extracted() {
    // Unpacks on the first call only; later calls in the same test find the folder and reuse it.
    // Each test has its own dir_, so files changed by one test are not seen by another.
    fs::path out = dir_ / "extracted";
    if (!fs::exists(out)) {
      run({"/usr/bin/dpkg-deb", "--extract", deb_, out.string()});
    }
    return out;
  }
  // The path must be relative, such as "usr/share/doc": with a leading slash, the / operator of
  // std::filesystem would drop the extraction folder and read the host's own file.
  std::string Member(const std::string& path) { return support::ReadFile((Extracted() / path).string()); }

  fs::path dir_;
  std::string deb_;
};

TEST_F(Package, ControlNamesTheLibrariesAndRecommendsTheServers) {
  EXPECT_EQ(Field("Package"), "sportscrape\n");
  const std::string depends = Field("Depends");
  // The trailing space ends the package name where a version bound follows, so "libcurl4 " matches
  // "libcurl4 (>= ...)" but not a longer name that starts the same way. The plain adduser entry
  // has no such guard.
  for (const std::string library : {"adduser", "libcurl4 ", "libpq5 ", "libhiredis0.14 ", "libmodest0 ",
                                    "libre2-9 ", "libxml2 ", "libfmt9 ", "libssl3 "}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  }
  EXPECT_EQ(Field("Recommends"), "tor, redis-server\n");
  // dpkg keeps an administrator's changes to files listed here when it upgrades, which the install
  // test below relies on. The comparison is exact, so the order of the list counts as well.
  EXPECT_EQ(run({"/usr/bin/dpkg-deb", "--info", deb_, "conffiles"}),
            "/etc/sportscrape/environment\n/etc/cron.d/sportscrape\n/etc/logrotate.d/sportscrape\n");
}

TEST_F(Package, HoldsTheProgramsTheUnitsTheCronLinesAndTheManualPages) {
  const std::string listing = run({"/usr/bin/dpkg-deb", "--contents", deb_});
  struct Entry {
    std::string mode;
    std::string path;
  };
  // Modes and paths are written as dpkg-deb lists them, with a leading "./" and a closing slash
  // for a directory. The archive gives every entry here to root/root; the group sportscrape that
  // the install test finds on the environment file is set during installation.
  const std::vector<Entry> entries = {
      {"-rwxr-xr-x", "./usr/bin/sportscrape"},
      {"-rwxr-xr-x", "./usr/bin/sportscrape-inspect"},
      {"-rw-r--r--", "./usr/share/man/man1/sportscrape.1.gz"},
      {"-rw-r--r--", "./usr/share/man/man1/sportscrape-inspect.1.gz"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-news.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-news.timer"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-schedule.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-schedule.timer"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-check.service"},
      {"-rw-r--r--", "./lib/systemd/system/sportscrape-check.timer"},
      {"-rw-r-----", "./etc/sportscrape/environment"},
      {"-rw-r--r--", "./etc/cron.d/sportscrape"},
      {"-rw-r--r--", "./usr/share/doc/sportscrape/build-settings"},
      {"drwxr-xr-x", "./var/log/sportscrape/"},
  };
  for (const Entry& e : entries) {
    // Matches one whole line of the listing: mode, owner, size, date, time and path. Dots in the
    // path are escaped, so "./etc" is searched as "\./etc" and a dot cannot stand for some other
    // character. The closing newline rejects longer paths and links, which are listed with an
    // arrow and a target.
    const std::regex line("(^|\n)" + e.mode + " root/root +[0-9]+ [-0-9]+ [:0-9]+ " +
                          std::regex_replace(e.path, std::regex(R"([.])"), R"(\.)") + "\n");
    EXPECT_TRUE(std::regex_search(listing, line)) << e.mode << " " << e.path << " in\n" << listing;
  }
  // Every installed program lands beside the main one, and nothing under /usr/local; the hosts
  // file of a build stays with the build.
  EXPECT_EQ(listing.find("/usr/local/"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("sites.cmake"), std::string::npos) << listing;
  // The units run the packaged program.
  EXPECT_NE(
      Member("lib/systemd/system/sportscrape-news.service").find("\nExecStart=/usr/bin/sportscrape news\n"),
      std::string::npos);
}

// The hosts and limits that the binary was built with, readable on the server.
TEST_F(Package, BuildSettingsAreThoseOfTheBinary) {
  const std::string settings = Member("usr/share/doc/sportscrape/build-settings");
  // The expected values come from the constants compiled into this test, not from a second list
  // that would need to be kept in step.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"connectTimeoutSeconds", std::to_string(limits::runLimits.connectTimeoutSeconds)},
      {"fetchTimeoutSeconds", std::to_string(limits::runLimits.fetchTimeoutSeconds)},
      {"databaseConnectTimeoutSeconds", std::to_string(limits::runLimits.databaseConnectTimeoutSeconds)},
  };
  for (const sites::SiteHost& site : sites::siteList) {
    expected.emplace_back(site.setting, site.host);
  }
  for (const auto& [name, value] : expected) {
    // The newlines on both sides require a complete line; without the last one, a value of 1 would
    // also be found in a line that says 10. The setting therefore cannot be the first line of the
    // file.
    EXPECT_NE(settings.find("\n" + name + "=" + value + "\n"), std::string::npos) << name << " in\n"
                                                                                  << settings;
  }
}

// One version names the package, its changelog and build settings, and what its programs report.
TEST_F(Package, VersionIsThatOfItsPrograms) {
  std::string version = Field("Version");
  ASSERT_TRUE(version.ends_with("\n"));
  // Drops the newline of the field so that the version can be built into the other strings below.
  version.pop_back();
  // Accepts three numbers with an optional suffix after ~ or +. "1.2.3" and "1.2.3~rc1" pass,
  // while "1.2.3-1" fails, since a hyphen is not in the set.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+([~+][0-9A-Za-z.~+]+)?)")))
      << version;
  const std::string inspect = (Extracted() / "usr/bin/sportscrape-inspect").string();
  EXPECT_EQ(run({inspect, "--version"}), version + "\n");
  EXPECT_EQ(fs::path(deb_).filename().string(), "sportscrape_" + version + "_amd64.deb");
  EXPECT_NE(Member("usr/share/doc/sportscrape/build-settings").find(" sportscrape " + version + " carries."),
            std::string::npos);
  // The argument after the script becomes $0 for sh -c, so the path reaches gzip in quotes without
  // being pasted into the script text.
  EXPECT_TRUE(run({"/bin/sh", "-c", "gzip -dc \"$0\" | head -n 1",
                   (Extracted() / "usr/share/doc/sportscrape/changelog.gz").string()})
                  .starts_with("sportscrape (" + version + ") "));
}

// A version given to cpack alone would name a package whose programs report another: refused.
TEST_F(Package, CpackRefusesAVersionThatTheProgramsDoNotCarry) {
  // Calls RunProcess directly because any nonzero status will do, while run expects one given
  // value. The output goes to this test's own folder, so that a package made here would not end up
  // beside the real one, where packagePath expects exactly one.
  auto result = support::RunProcess({SPORTSCRAPE_CPACK, "--config", SPORTSCRAPE_CPACK_CONFIG, "-G", "DEB",
                                     "-B", (dir_ / "other").string(), "-D", "CPACK_PACKAGE_VERSION=9.9.9"},
                                    plainEnv, std::chrono::seconds(300));
  EXPECT_NE(result.exitCode, 0) << result.out << result.err;
  // The refusal must name the build option to use instead. The two streams are searched together,
  // so it does not matter which one carries the message.
  EXPECT_NE((result.out + result.err).find("-DSPORTSCRAPE_VERSION=9.9.9"), std::string::npos)
      << result.out << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "other" / "sportscrape_9.9.9_amd64.deb"));
}

// What hardening-check looks for, read with readelf: position-independent, read-only relocations
// bound at start-up, the stack protector and fortified libc calls.
TEST_F(Package, ProgramsCarryTheDistributionsHardening) {
  if (SPORTSCRAPE_HARDENED == 0) {
    GTEST_SKIP() << "this build goes without the hardening flags (a sanitizer, fuzzing or Debug build)";
  }
  if (access("/usr/bin/readelf", X_OK) != 0) {
    GTEST_SKIP() << "readelf is not installed here (Debian package binutils)";
  }
  for (const std::string program : {"usr/bin/sportscrape", "usr/bin/sportscrape-inspect"}) {
    SCOPED_TRACE(program);
    const std::string path = (Extracted() / program).string();
    // The -W option stops readelf from wrapping long lines, which the searches below depend on.
    EXPECT_NE(run({"/usr/bin/readelf", "--file-header", "-W", path}).find("DYN (Position-Independent"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(run({"/usr/bin/readelf", "--program-headers", "-W", path}),
                                  std::regex("\n +GNU_RELRO ")));
    // The RELRO segment alone leaves the table used for lazy binding writable. With NOW, all
    // symbols are resolved at start-up, so that table can be made read-only too.
    EXPECT_TRUE(std::regex_search(run({"/usr/bin/readelf", "--dynamic", "-W", path}),
                                  std::regex(R"(\(FLAGS_1\) +Flags: NOW)")));
    const std::string symbols = run({"/usr/bin/readelf", "--dyn-syms", "-W", path});
    EXPECT_NE(symbols.find(" __stack_chk_fail@"), std::string::npos);
    // Fortified calls import names such as __memcpy_chk. The pattern allows no second underscore
    // before _chk and wants @ right after it, so __stack_chk_fail does not count as one.
    EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( __[a-z]+_chk@)"))) << "no fortified call";
  }
}

// Each subcommand and option of the inspect command appears in its manual page, and both pages
// are compressed as Debian wants (no name, no time) and format without a warning.
TEST_F(Package, ManualPagesCoverTheCommandsAndFormatCleanly) {
  const std::string inspect = (Extracted() / "usr/bin/sportscrape-inspect").string();
  const std::string help = run({inspect, "--help"});
  std::vector<std::string> words;
  // The heading has to be present in the help text: when find returns npos, substr throws and the
  // test fails there.
  const std::string subcommands = help.substr(help.find("Subcommands:"));
  const std::regex subcommand(R"(\n  ([a-z]+) )");
  for (auto m = std::sregex_iterator(subcommands.begin(), subcommands.end(), subcommand);
       m != std::sregex_iterator(); ++m) {
    const std::string name = (*m)[1];
    // Subcommands are looked up as a bold line of their own in the roff source, not as a word that
    // might occur in running text.
    words.push_back("\n.B " + name + "\n");
    const std::string its = run({inspect, name, "--help"});
    // Takes the long name of each option, with or without a short form before it: "-h,--help" and
    // "--help" both give "--help". The hyphens are then escaped to "\-\-help", the way the page's
    // source has to write them.
    const std::regex option(R"(\n  (?:-[a-z],)?(--[a-z-]+))");
    for (auto o = std::sregex_iterator(its.begin(), its.end(), option); o != std::sregex_iterator(); ++o) {
      words.push_back(std::regex_replace((*o)[1].str(), std::regex("-"), R"(\-)"));
    }
  }
  ASSERT_GE(words.size(), 2U) << help;
  const fs::path page = Extracted() / "usr/share/man/man1/sportscrape-inspect.1.gz";
  const std::string source = run({"/bin/sh", "-c", "gzip -dc \"$0\"", page.string()});
  for (const std::string& word : words) {
    // A subcommand that takes an argument is written with .BI instead of .B. The substr drops the
    // four characters of "\n.B " and the final newline, so "\n.B list\n" gives "\n.BI list"; the
    // space added in the search stops it from matching a longer name.
    const std::string asSubcommand =
        word.starts_with("\n.B ") ? "\n.BI " + word.substr(4, word.size() - 5) : "";
    EXPECT_TRUE(source.find(word) != std::string::npos ||
                (!asSubcommand.empty() && source.find(asSubcommand + " ") != std::string::npos))
        << "the manual page names no " << word;
  }
  for (const std::string name : {"sportscrape.1.gz", "sportscrape-inspect.1.gz"}) {
    SCOPED_TRACE(name);
    const fs::path path = Extracted() / "usr/share/man/man1" / name;
    const std::string bytes = support::ReadFile(path.string());
    // Ten bytes is the fixed part of a gzip header. Byte 3 holds the flags, where 0x08 announces a
    // file name, and bytes 4 to 7 hold the time, zero when none is recorded.
    ASSERT_GE(bytes.size(), 10U);
    EXPECT_EQ(bytes[3] & 0x08, 0) << "the gzip header holds a file name";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "the gzip header holds a time";
    if (access("/usr/bin/man", X_OK) == 0) {
      auto formatted = support::RunProcess(
          {"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path.string()}, plainEnv,
          std::chrono::seconds(60));
      EXPECT_EQ(formatted.exitCode, 0) << formatted.err;
      // Formatting warnings are written to standard error, so that stream has to be empty in
      // addition to the zero status.
      EXPECT_EQ(formatted.err, "");
    }
  }
}

// The maintainer scripts as sh reads them: none enables or starts a unit on its own.
TEST_F(Package, MaintainerScriptsParseAndStartNothing) {
  const fs::path control = dir_ / "control";
  run({"/usr/bin/dpkg-deb", "--control", deb_, control.string()});
  for (const std::string script : {"postinst", "prerm", "postrm"}) {
    const std::string text = support::ReadFile((control / script).string());
    // This is a plain text search, so a script that merely mentions one of these commands in a
    // comment fails as well.
    for (const std::string command : {"systemctl enable", "systemctl start", "deb-systemd-invoke start",
                                      "deb-systemd-invoke restart", "invoke-rc.d"}) {
      EXPECT_EQ(text.find(command), std::string::npos) << script << ": " << command;
    }
    // With -n the shell parses the script without executing it, so checking it changes nothing on
    // the host.
    run({"/bin/sh", "-n", (control / script).string()});
  }
  const std::string postinst = support::ReadFile((control / "postinst").string());
  EXPECT_NE(postinst.find(
                "installable=\"sportscrape-check.timer sportscrape-news.timer sportscrape-schedule.timer\""),
            std::string::npos)
      << postinst;
}

// The life of the package on a server, in a mount namespace where /etc, /usr and /var are
// overlays on a throwaway folder and /run is empty: installed (not enabled), the administrator
// enables both timers and the cron lines, upgraded over a changed environment file and cron file,
// removed (nothing left runs), then purged (nothing left at all).
TEST_F(Package, InstallsUpgradesRemovesAndPurgesClean) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "installing the package needs root and unshare";
  }
  // Takes the mount point as $1 and the package as $2. Installing the same package twice plays the
  // upgrade: its own configuration files have not changed, so dpkg keeps the edited ones without
  // asking. cron_commands drops comments, assignments and the first six fields (five for the time,
  // one for the user). The sed after systemctl enables only lines with a digit or star right after
  // the #, leaving prose comments alone. The cron file outlives --remove, so its commands are run
  // once more with the program gone and must stay silent and succeed.
  const std::string script = R"sh(set -e
top=$1; deb=$2
mount -t tmpfs tmpfs "$top"
for d in etc usr var; do
  mkdir "$top/$d" "$top/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$top/$d,workdir=$top/$d.work" "/$d"
done
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 1777 /run/lock
# man-db's trigger rebuilds the system's manual index on every install and removal, seconds each
# time: the index is the distribution's, not the package's, so the throwaway overlay goes without.
rm -f /var/lib/man-db/auto-update
units() { ls /etc/systemd/system/timers.target.wants /etc/systemd/system 2>/dev/null | grep sportscrape || echo none; }
# The command of each cron line that runs, as cron hands it to the shell.
cron_commands() { grep -v '^#' /etc/cron.d/sportscrape | grep -v '^[A-Z]*=' | sed -E 's/^([^ ]+ +){6}//; s/\\%/%/g'; }
dpkg -i "$deb" >/dev/null
echo "user $(getent passwd sportscrape | cut -d: -f6,7)"
stat -c "%A %U:%G %n" /etc/sportscrape /etc/sportscrape/environment /var/log/sportscrape /run/lock/sportscrape
echo "units: $(units)"
echo "cron lines: $(cron_commands | wc -l)"
systemctl enable sportscrape-check.timer sportscrape-news.timer sportscrape-schedule.timer 2>/dev/null
sed -i 's/^#\([0-9*]\)/\1/' /etc/cron.d/sportscrape
echo "POSTGRES_DATABASE='kept'" >>/etc/sportscrape/environment
dpkg -i "$deb" >/dev/null
echo "upgraded: $(units | tr '\n' ' ')"
echo "kept $(tail -n 1 /etc/sportscrape/environment), $(cron_commands | wc -l) cron lines"
dpkg --remove sportscrape >/dev/null
echo "removed: $(ls -l /etc/systemd/system | grep -c 'sportscrape-.*/dev/null') masks"
cron_commands | while read -r command; do
  env -i PATH=/usr/bin:/bin sh -c "$command" </dev/null >>"$top/cron.out" 2>&1 && echo "cron line: status 0"
done
echo "cron output: $(cat "$top/cron.out")."
dpkg --purge sportscrape >/dev/null
echo "purged: $(units) $(find /etc /var/lib/systemd /var/log /run -name '*sportscrape*' | tr '\n' ' ')."
)sh";
  const fs::path top = dir_ / "root";
  fs::create_directories(top);
  // "install" fills $0, so the folder and the package become $1 and $2. The search path includes
  // the sbin folders for the administration commands that installing needs. The mounts live in the
  // private namespace and vanish with it, so TearDown finds only an empty folder under dir_ and
  // never walks through the overlays.
  auto result = support::RunProcess(
      {"/usr/bin/unshare", "--mount", "--fork", "/bin/sh", "-c", script, "install", top.string(), deb_},
      {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, std::chrono::seconds(300));
  // Skips only when the error output mentions a mount, as in a container that forbids overlays;
  // another failure goes on to the assertion below and fails the test.
  if (result.exitCode != 0 && result.err.find("mount") != std::string::npos) {
    GTEST_SKIP() << "no overlay mounts here: " << result.err;
  }
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  // The whole transcript is compared, so its spaces matter: the one at the end of the "upgraded"
  // line comes from tr turning the last newline into a space. The dot that closes the "cron
  // output" and "purged" lines shows that nothing was printed before it.
  EXPECT_EQ(result.out,
            "user /nonexistent:/usr/sbin/nologin\n"
            "drwxr-x--- root:sportscrape /etc/sportscrape\n"
            "-rw-r----- root:sportscrape /etc/sportscrape/environment\n"
            "drwxr-s--- sportscrape:adm /var/log/sportscrape\n"
            "drwxr-x--- sportscrape:sportscrape /run/lock/sportscrape\n"
            "units: none\n"
            "cron lines: 0\n"
            "upgraded: sportscrape-check.timer sportscrape-news.timer sportscrape-schedule.timer \n"
            "kept POSTGRES_DATABASE='kept', 3 cron lines\n"
            "removed: 3 masks\n"
            "cron line: status 0\n"
            "cron line: status 0\n"
            "cron line: status 0\n"
            "cron output: .\n"
            "purged: none .\n")
      << result.err;
}

TEST_F(Package, LintianFindsNothing) {
  if (access("/usr/bin/lintian", X_OK) != 0) {
    GTEST_SKIP() << "lintian is not installed here";
  }
  // Only errors and warnings affect the exit status; findings of lower severity are printed and
  // the test still passes.
  auto result = support::RunProcess({"/usr/bin/lintian", "--fail-on", "error,warning", deb_}, plainEnv,
                                    std::chrono::seconds(300));
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // What is left is shown, not failed.
  std::cout << result.out;
}

}  // namespace
