// The one-command local demo: a throwaway PostgreSQL cluster with a sample catalogue, Redis with
// a few User-Agents, the sample sites behind the SOCKS5 test proxy and the sample feeds on a
// direct port; then both jobs of sportscrape, twice by default, and what they stored.
#include "report.hpp"
#include "sample_web.hpp"
#include "settings.hpp"
#include "sites/site_hosts.hpp"
#include "support/child_process.hpp"
#include "support/private_network.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The User-Agents of the demo's Redis set, one per browser.
constexpr const char* firefoxAgent = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
constexpr const char* chromeAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 "
    "Safari/537.36";
constexpr const char* safariAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 "
    "Safari/605.1.15";

namespace fs = std::filesystem;

enum class SecondRun { run, skip };

struct Options {
  SecondRun secondRun = SecondRun::run;
  // The default folder is fixed at compile time by a macro; --data replaces it at run time.
  fs::path dataDir = SPORTSCRAPE_DEMO_DATA;
};

constexpr int redisPort = settings::redisPort;
// The number is written out here, so a change of the port in the settings has to be repeated by
// hand.
constexpr int proxyPort = 9050;  // the port of settings::torAddr

void printUsage(const char* program) {
  std::fprintf(stderr,
               "Usage: %s [--again | --once] [--data DIR]\n"
               "  --again     run both jobs a second time on the same data (the default)\n"
               "  --once      run each job once\n"
               "  --data DIR  the folder with seed.sql, sites/ and feeds/\n",
               program);
}

// Gives the options, or nothing with *status set when the program is to stop.
std::optional<Options> parseArgs(int argc, char** argv, int* status) {
  Options options;
  // Later arguments win: "--once --again" runs the jobs twice.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--again") {
      options.secondRun = SecondRun::run;
    } else if (arg == "--once") {
      options.secondRun = SecondRun::skip;
    } else if (arg == "--data" && i + 1 < argc) {
      // Takes the next argument as the folder and steps over it. A --data at the very end fails
      // the i + 1 < argc test and is reported as an unknown argument, with status 2.
      options.dataDir = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      printUsage(argv[0]);
      *status = 0;
      return std::nullopt;
    } else {
      std::fprintf(stderr, "%s: unknown argument '%s'\n", argv[0], arg.c_str());
      printUsage(argv[0]);
      *status = 2;
      return std::nullopt;
    }
  }
  // On success *status is left as the caller set it.
  return options;
}

// True when something listens on 127.0.0.1:port, so that our own server could not take it.
bool portTaken(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Without a socket nothing can be learned about the port, so it counts as free and the start of
  // the server itself has to show any problem.
  if (fd < 0) {
    return false;
  }
  const int on = 1;
  // Without this option, connections of an earlier run still in TIME_WAIT could make the bind fail
  // with EADDRINUSE although nothing listens.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The bind is just a probe. Errors other than EADDRINUSE count as not taken, and errno is read
  // only after bind has failed, when its value belongs to that call.
  const bool taken =
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  // Closing gives the port back, so that the demo's own server can bind it afterwards.
  close(fd);
  return taken;
}

// The harness reports a failed query or command as a test failure instead of stopping.
bool harnessFailed() {
  // Failures add up in GoogleTest's global state: one recorded during the start is still seen by
  // the check at the end of main.
  return ::testing::UnitTest::GetInstance()->Failed();
}

// Gives nothing when the file can't be opened; an empty file gives an empty string, which callers
// can tell apart.
std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again: "aa" with "a" -> "aa" becomes "aaaa" and the loop ends. `from` must not be empty, because
// an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// Compares the end of each line, so whatever the logger writes before the message doesn't matter.
// The size test comes first because the unsigned subtraction would wrap around for a line shorter
// than the message.
int countEndingWith(const std::vector<std::string>& all, const std::string& message) {
  int count = 0;
  for (const std::string& line : all) {
    if (line.size() >= message.size() &&
        line.compare(line.size() - message.size(), message.size(), message) == 0) {
      ++count;
    }
  }
  return count;
}

// The checks whose outcome is the demo's exit status.
class Checks {
 public:
  // Records the outcome and hands it back, so that a caller can note a failure and return it in
  // one statement, as startServers does.
  bool Expect(bool passed, const std::string& what) {
    results_.push_back({passed, what});
    return passed;
  }
  bool AllPassed() const {
    for (const auto& r : results_) {
      if (!r.passed) {
        return false;
      }
    }
    // With no check recorded the answer is false, so a run that verified nothing can't count as a
    // success.
    return !results_.empty();
  }
  void Print(std::ostream& out) const {
    out << "\nChecks\n";
    for (const auto& r : results_) {
      out << (r.passed ? "  ok      " : "  FAILED  ") << r.what << "\n";
    }
  }

 private:
  struct Result {
    bool passed;
    std::string what;
  };
  // Kept in the order of the Expect calls, which is the order Print shows them in.
  std::vector<Result> results_;
};

void heading(const std::string& title) {
  std::cout << "\n==== " << title << " ====\n" << std::flush;
}

// Runs one job, prints what it logged and gives its outcome.
support::ProcessResult runJob(const std::string& job, Checks& checks, const std::string& runName) {
  // Flushed before the job starts, because the job's own output is printed only once it has ended.
  std::cout << "\n$ sportscrape " << job << "\n" << std::flush;
  support::ProcessResult result = support::RunSportscrape({job});
  for (const std::string& line : lines(result.err)) {
    std::cout << "  " << line << "\n";
  }
  for (const std::string& line : lines(result.out)) {
    std::cout << "  (stdout) " << line << "\n";
  }
  std::cout << "  -> exit status " << result.exitCode << "\n" << std::flush;
  checks.Expect(result.exitCode == 0, runName + ": sportscrape " + job + " exits with status 0");
  return result;
}

// The companion command on the league page of Ligue 1: the week pages that the schedule job read.
void inspectSchedule(Checks& checks, const std::string& url) {
  heading("What the schedule job reads from a league page");
  std::cout << "\n$ sportscrape-inspect schedule " << url << "\n" << std::flush;
  const support::ProcessResult result =
      support::RunProcess({SPORTSCRAPE_INSPECT_BINARY, "schedule", url}, support::internal::InheritedEnv(),
                          std::chrono::seconds(60));
  for (const std::string& line : lines(result.out + result.err)) {
    std::cout << "  " << line << "\n";
  }
  std::cout << std::flush;
  // The check needs this one path on standard output, so a sample league page that no longer lists
  // it fails the check even with exit status 0.
  checks.Expect(result.exitCode == 0 && result.out.find("/ligue-1/calendrier/2020-37/") != std::string::npos,
                "sportscrape-inspect schedule lists the week pages of " + url);
}

// The sample sites are written for the default site hosts; a build configured with other hosts
// would read none of them.
bool sitesCoverHosts(const fs::path& sitesDir) {
  // The loop doesn't stop at the first gap, so one run names every host that lacks a folder.
  bool covered = true;
  for (const sites::SiteHost& site : sites::AllSiteHosts()) {
    const fs::path folder = sitesDir / site.host;
    if (!fs::is_directory(folder)) {
      std::cerr << "This build reads " << site.setting << " at " << site.host
                << ", but the demo has no sample site " << folder.string() << ".\n";
      covered = false;
    }
  }
  if (!covered) {
    std::cerr << "The sample sites are written for the default site hosts: configure a build without "
                 "overriding the host variables to run the demo.\n";
  }
  return covered;
}

// The steps depend on their order: first the lock, then the port test, then the servers, and the
// seed last because it needs the address of the feed server. Each way out goes through Expect with
// the same text, so the summary shows a failed start whichever step caused it.
bool startServers(const Options& options, Checks& checks) {
  const std::string started = "the servers start and take the sample data";
  try {
    // The demo has a network namespace of its own, whose ports nobody else holds. Without one,
    // test binaries take turns on the host's fixed ports through this lock, so a test run that
    // holds them is waited for; whatever still listens there afterwards is a foreign program.
    support::internal::HoldFixedPorts();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return checks.Expect(false, started);
  }
  // This has to come before the servers below are started, since afterwards the demo's own Redis
  // and proxy would hold these ports.
  for (const auto& [port, what] : {std::pair{redisPort, "Redis"}, std::pair{proxyPort, "SOCKS5 proxy"}}) {
    if (portTaken(port)) {
      std::cerr
          << "127.0.0.1:" << port << " is already in use by " << support::internal::PortHolder(port)
          << ", and the demo has no network namespace of its own ("
          << support::internal::NetworkOfThisProcess().why << "). The demo starts its own " << what
          << " there, because sportscrape always connects to that port. Stop the other program and run the "
             "demo again.\n";
      return checks.Expect(false, started);
    }
  }
  try {
    heading("Starting the servers");
    auto& redis = support::RedisServer::Get();
    // Emptied first, so that the set holds just the three agents added next and the count printed
    // below is theirs.
    redis.FlushAll();
    redis.Command({"SADD", "agents", firefoxAgent, chromeAgent, safariAgent});
    std::cout << "Redis on 127.0.0.1:" << redisPort << ", "
              << redis.Command({"SCARD", "agents"}).value_or("?") << " User-Agents in the set agents\n";

    auto& web = support::FakeWeb::Get();
    std::vector<demo::Route> routes = demo::SiteRoutes(options.dataDir / "sites");
    // Counted before the feeds are appended to the same vector, so that pages and feeds are
    // reported separately.
    const std::size_t pages = routes.size();
    const std::vector<demo::Route> feeds = demo::FeedRoutes(options.dataDir / "feeds", web.DirectHost());
    routes.insert(routes.end(), feeds.begin(), feeds.end());
    std::string error;
    if (!demo::ServeRoutes(web, routes, &error)) {
      std::cerr << error << "\n";
      return checks.Expect(false, started);
    }
    std::cout << "Sample sites behind the SOCKS5 proxy on 127.0.0.1:" << proxyPort << ": " << pages
              << " pages; feeds on http://" << web.DirectHost() << "/feeds/: " << feeds.size() << "\n";

    auto& pg = support::PostgresServer::Get();
    pg.ResetSchema();
    const auto seed = readFile(options.dataDir / "seed.sql");
    if (!seed) {
      std::cerr << "cannot read " << (options.dataDir / "seed.sql").string() << "\n";
      return checks.Expect(false, started);
    }
    // The seed names the feed server by the placeholder @FEEDS@. It is replaced by the same host
    // that FeedRoutes was given, so the catalogue's feed addresses lead to the routes served
    // above.
    pg.Exec(replaceAll(*seed, "@FEEDS@", web.DirectHost()));
    std::cout << "PostgreSQL on " << pg.Host() << ":" << pg.Port() << ", database " << pg.Database()
              << ", loaded with the schema and the sample catalogue\n"
              << std::flush;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return checks.Expect(false, started);
  }
  // A harness failure that was recorded without an exception passes the catch above, so the
  // harness is asked as well.
  return checks.Expect(!harnessFailed(), started);
}

// The first run on the fresh catalogue; gives false when there is nothing to run again on.
bool firstRun(Checks& checks) {
  heading("First run");
  // Each outcome is stored before the two are combined, so the schedule job runs even when the
  // news job has failed.
  const bool newsRan = runJob("news", checks, "first run").exitCode == 0;
  const bool scheduleRan = runJob("schedule", checks, "first run").exitCode == 0;

  auto& pg = support::PostgresServer::Get();
  heading("What the first run stored");
  demo::PrintNews(pg, std::cout);
  demo::PrintTeams(pg, std::cout);
  demo::PrintMatches(pg, std::cout);
  demo::PrintLeagues(pg, std::cout);
  std::cout << std::flush;

  inspectSchedule(checks, "http://" + std::string(settings::scoreSiteHost) + "/ligue-1/calendrier/");

  const demo::Counts counts = demo::CountRows(pg);
  checks.Expect(counts.news > 0, "news rows landed (" + std::to_string(counts.news) + ")");
  // This also holds when no news row exists at all, which is why the number of rows is checked on
  // its own above.
  checks.Expect(counts.newsNotWrittenBack == 0, "every stored news row was completed from its article page");
  checks.Expect(counts.matches > 0, "match rows landed (" + std::to_string(counts.matches) + ")");
  // A second run needs two clean exits and rows of both kinds. The write-back and inspect checks
  // can fail without preventing it, though they still count for the exit status.
  return newsRan && scheduleRan && counts.news > 0 && counts.matches > 0;
}

void secondRun(Checks& checks) {
  auto& pg = support::PostgresServer::Get();
  // Has to be counted before the jobs run: the comparison below rests on the difference between
  // the two counts.
  const demo::Counts before = demo::CountRows(pg);
  heading("Second run on the same feeds and pages");
  const auto news = runJob("news", checks, "second run");
  runJob("schedule", checks, "second run");
  const demo::Counts after = demo::CountRows(pg);

  // This must match the end of the news job's log line to the letter. The words before the number
  // matter too: a line ending in "with 10 news added" is not counted, because the text requires
  // "with 0".
  const int stopped =
      countEndingWith(lines(news.err), " Stopping parse of source (unique violation) with 0 news added");
  std::cout << "\nEach feed's first item is already stored: " << stopped << " of " << before.sources
            << " feeds stopped at once.\n"
            << "news rows " << before.news << " -> " << after.news << ", teams " << before.teams << " -> "
            << after.teams << ", matches " << before.matches << " -> " << after.matches << "\n";
  // Each finding becomes a check of its own, so the summary names the comparison that failed.
  for (const demo::Finding& finding : demo::CompareRuns(before, after, stopped)) {
    checks.Expect(finding.passed, finding.what);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<Options> options = parseArgs(argc, argv, &status);
  if (!options) {
    // The status is 0 after --help and 2 after an unknown argument; the failures further down give
    // 1.
    return status;
  }
  // The two folder tests come before any server is started and return at once, without a summary
  // of checks.
  if (!fs::is_directory(options->dataDir / "sites")) {
    std::cerr << "The demo's data folder " << options->dataDir.string() << " has no folder sites.\n";
    return 1;
  }
  if (!sitesCoverHosts(options->dataDir / "sites")) {
    return 1;
  }
  Checks checks;
  const bool started = startServers(*options, checks);
  // The order of the conditions matters: the first run needs the servers, and the second run needs
  // what the first one stored. With --once the first run still takes place, and just the second is
  // left out.
  if (started && firstRun(checks) && options->secondRun == SecondRun::run) {
    secondRun(checks);
  }
  // Asked after both runs, also when the start has failed, so that failed queries made while
  // printing and counting rows reach the exit status.
  checks.Expect(!harnessFailed(), "no query of the demo itself failed");
  checks.Print(std::cout);
  if (started) {
    // The servers stop when the program ends, each with its harness object.
    std::cout << "\nStopping the servers that the demo started.\n";
  }
  std::cout << (checks.AllPassed() ? "\nDemo finished: every check passed.\n"
                                   : "\nDemo FAILED: see the checks above.\n")
            << std::flush;
  return checks.AllPassed() ? 0 : 1;
}
