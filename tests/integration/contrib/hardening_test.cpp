// The news job run by systemd under the sandbox of its service, where a running systemd allows it,
// and the programs' own protection of the password in their environment.
#include "integration/contrib/contrib_files.hpp"
#include "support/child_process.hpp"
#include "support/mute_server.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using contribtest::contrib;
using contribtest::ReplaceAll;

// The sandbox settings of the service's [Service] section as systemd-run properties; what says
// who runs what (user, environment file, command) is the test's own.
std::vector<std::string> sandboxProperties(const std::string& service) {
  std::vector<std::string> properties;
  std::istringstream in(support::ReadFile((contrib / service).string()));
  bool inService = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      inService = line == "[Service]";
      continue;
    }
    if (!inService || line.empty() || line[0] == '#') {
      continue;
    }
    const std::string key = line.substr(0, line.find('='));
    if (key != "Type" && key != "User" && key != "Group" && key != "EnvironmentFile" && key != "ExecStart" &&
        key != "TimeoutStartSec") {
      properties.push_back("--property=" + line);
    }
  }
  return properties;
}

class Hardening : public support::JobTest {};

TEST_F(Hardening, NewsJobWorksInsideTheServiceSandbox) {
  if (access("/run/systemd/system", F_OK) != 0 || access("/usr/bin/systemd-run", X_OK) != 0) {
    GTEST_SKIP() << "systemd is not running here: the sandbox is checked by systemd-analyze only";
  }
  const std::string link = "http://" + support::dailyHost + "/football/sandboxed.html";
  AddSource("daily", support::Rss({{"Un titre", link, "Le résumé", {}, ""}}));
  Web().Serve(
      support::dailyHost, "/football/sandboxed.html",
      support::Html(support::DailyArticle("Le chapeau", {"Un paragraphe."}, "Une autrice", {"Ligue 1"})));

  // The unit joins this test's network namespace, where the harness's servers listen; the binary
  // is bound into a folder that ProtectHome= and ProtectSystem= leave readable.
  const std::string binary = "/run/sportscrape-under-test/sportscrape";
  std::vector<std::string> argv = {
      "/usr/bin/systemd-run",
      "--wait",
      "--pipe",
      "--quiet",
      "--collect",
      "--property=DynamicUser=yes",
      "--property=NetworkNamespacePath=/proc/" + std::to_string(getpid()) + "/ns/net",
      "--property=BindReadOnlyPaths=" + std::string(SPORTSCRAPE_BINARY) + ":" + binary};
  for (const std::string& property : sandboxProperties("sportscrape-news.service")) {
    argv.push_back(property);
  }
  for (const auto& [name, value] : Pg().Env()) {
    argv.push_back("--setenv=" + name + "=" + value);
  }
  argv.emplace_back(binary);
  argv.emplace_back("news");
  auto run = support::RunProcess(argv, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(300));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser = 'Le chapeau'"), 1);
}

// The properties that the sandbox test hands to systemd are the service's own.
TEST(HardeningProperties, AreTheServicesSandboxLines) {
  const std::vector<std::string> properties = sandboxProperties("sportscrape-news.service");
  const auto has = [&](const std::string& line) {
    return std::find(properties.begin(), properties.end(), "--property=" + line) != properties.end();
  };
  EXPECT_TRUE(has("ProtectSystem=strict"));
  EXPECT_TRUE(has("SystemCallFilter=@system-service"));
  EXPECT_TRUE(has("CapabilityBoundingSet="));
  EXPECT_FALSE(has("User=sportscrape"));
  EXPECT_FALSE(has("ExecStart=/usr/bin/sportscrape news"));
  EXPECT_GE(properties.size(), 30U);
}

// Both programs make themselves non-dumpable first thing, so that neither a core file nor another
// process of their user reads the database password of their environment. The kernel shows it:
// the files in /proc/PID of a process that is not dumpable, its environ among them, belong to
// root, not to its user. Each
// program runs as nobody and is looked at while it waits on a database that never answers; a
// shell that waits the same way is the counterpart whose files stay its user's.
TEST(NonDumpable, ProgramsKeepTheirMemoryFromTheirOwnUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the programs as another user needs root";
  }
  support::RedisServer::Get();  // the news job pings it before it connects to the database
  constexpr uid_t nobody = 65534;
  struct Case {
    std::vector<std::string> argv;  // "PORT" stands for the silent database's port
    uid_t owner;
  };
  const Case cases[] = {
      {{SPORTSCRAPE_BINARY, "news"}, 0},
      {{SPORTSCRAPE_INSPECT_BINARY, "status"}, 0},
      {{"/bin/bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/PORT && read -r -u 3 line"}, nobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    support::MuteServer database;
    std::map<std::string, std::string> env = support::PostgresServer::Get().Env();
    env["POSTGRES_PORT"] = std::to_string(database.Port());
    env["PATH"] = "/usr/bin:/bin";
    support::internal::ChildOptions launch;
    for (const std::string& arg : c.argv) {
      launch.argv.push_back(ReplaceAll(arg, "PORT", std::to_string(database.Port())));
    }
    launch.env = env;
    launch.uid = nobody;
    launch.gid = nobody;
    const pid_t pid = support::internal::SpawnChild(launch);
    const bool waiting = database.WaitForConnection(std::chrono::seconds(60));
    struct stat st {};
    const int found = stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &st);
    support::internal::StopChild(pid, SIGKILL, std::chrono::seconds(5));
    ASSERT_TRUE(waiting) << "the program never reached the database";
    ASSERT_EQ(found, 0);
    EXPECT_EQ(st.st_uid, c.owner);
  }
}

}  // namespace
