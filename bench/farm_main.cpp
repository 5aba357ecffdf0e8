// The farm: a whole run of each job against generated sites behind the test proxy, with a fixed
// latency on every request, measured against the wall time that the design allows.
//
//   bench_farm [--latency-ms 50] [--feeds 50] [--leagues 100] [--weeks 5] [--fixtures 10]
//              [--dates 3] [--page-kb 150] [--jobs news,schedule] [--no-calibration]
//              [--child-env NAME=VALUE]... [--calibration-only] [--team-index] [--server-threads 8]
//              [--article-page KIND]
//
// Prints one JSON object per line: the calibration of the servers with a client that costs no
// CPU, then one object per job.

#include "bench/bound.hpp"
#include "bench/farm_options.hpp"
#include "bench/hostile.hpp"
#include "bench/launcher.hpp"
#include "bench/pages.hpp"
#include "bench/replay.hpp"
#include "bench/statement_cost.hpp"
#include "postgres/team_index.hpp"
#include "settings.hpp"
#include "support/child_process.hpp"
#include "support/services.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int nbProcesses = 50;        // the jobs' workers
constexpr int maxNewsPerSource = 50;   // items taken from one feed
constexpr int statementSamples = 300;  // statements timed before each job
const std::string proxyUrl = "socks5h://127.0.0.1:9050";

using bench::FarmOptions;

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

support::HttpResponse page(std::string body, std::chrono::milliseconds delay, const char* type = nullptr) {
  support::HttpResponse r;
  r.body = std::move(body);
  r.delay = delay;
  if (type != nullptr) {
    r.headers = {{"Content-Type", type}};
  }
  return r;
}

// What the farm serves and stores, kept for the replay and the checks.
struct Farm {
  std::vector<std::string> feedUrls;
  std::vector<std::vector<std::string>> articleUrls;  // per feed, the items the job takes
  std::vector<std::vector<std::string>> leaguePages;  // per league, schedule page then weeks
  int articleHosts = 0;
  std::size_t articleBytes = 0;
  std::size_t weekPageBytes = 0;
  std::vector<bench::FeedBody> sampleFeeds;  // the first feeds with their pages, for the statements' timing
};

Farm buildNewsSites(const FarmOptions& o, support::FakeWeb& web) {
  Farm farm;
  const std::chrono::milliseconds delay(o.latencyMs);
  // 40 distinct pages per site are enough to keep the parser honest; every item has its own URL.
  // A hostile page is the same for every item, and one copy of its megabytes is enough.
  const std::optional<bench::HostileKind> hostile = bench::HostileKindNamed(o.articlePage);
  const int distinctPages = hostile ? 1 : 40;
  std::map<bench::ArticleSite, std::vector<std::string>> pages;
  // 5 % under the largest page this process reads: the library's memory for one page moves with
  // the state of the allocator (the job's workers count a few per cent more for the pages of many
  // attributes), and the job must read every copy.
  const std::string hostilePage =
      hostile ? bench::HostilePage(*hostile, bench::LargestReadCount(*hostile) * 19 / 20) : "";
  for (bench::ArticleSite site : bench::allArticleSites) {
    for (int i = 0; i < distinctPages; ++i) {
      pages[site].push_back(hostile ? hostilePage
                                    : bench::ArticlePage(site, static_cast<std::uint64_t>(i),
                                                         static_cast<std::size_t>(o.pageKb) * 1024));
    }
  }
  farm.articleHosts = 5;
  for (int f = 0; f < o.feeds; ++f) {
    const auto format = static_cast<bench::FeedFormat>(f % 3);
    const std::vector<bench::FeedEntry> entries = bench::FeedEntries(f, o.itemsPerFeed);
    const char* type = format == bench::FeedFormat::json ? "application/feed+json" : "application/xml";
    const std::string path = fmt::format("/feeds/{}.{}", f, bench::NameOf(format));
    std::string feedBody = bench::RenderFeed(format, fmt::format("Flux {}", f), entries);
    const bool sampled =
        static_cast<int>(farm.sampleFeeds.size()) * std::max(o.itemsPerFeed, 1) < statementSamples;
    if (sampled) {
      farm.sampleFeeds.push_back({feedBody, {}});
    }
    web.Serve(web.DirectHost(), path, page(std::move(feedBody), delay, type));
    farm.feedUrls.push_back("http://" + web.DirectHost() + path);
    std::vector<std::string> taken;
    for (int i = 0; i < o.itemsPerFeed; ++i) {
      const bench::ArticleSite site = bench::SiteOfItem(f, i);
      const std::string& body = pages[site][static_cast<std::size_t>(f + i) % distinctPages];
      web.Serve(std::string(bench::HostOf(site)), bench::ArticlePath(f, i), page(body, delay));
      if (i < maxNewsPerSource) {
        taken.push_back(entries[static_cast<std::size_t>(i)].link);
        farm.articleBytes += body.size();
        if (sampled) {
          farm.sampleFeeds.back().articlePages.push_back(body);
        }
      }
    }
    farm.articleUrls.push_back(std::move(taken));
  }
  return farm;
}

void buildScheduleSites(const FarmOptions& o, support::FakeWeb& web, Farm& farm) {
  const std::chrono::milliseconds delay(o.latencyMs);
  const std::string host = settings::scoreSiteHost;
  for (int l = 0; l < o.leagues; ++l) {
    const std::string schedulePath = fmt::format("/football/league-{}/", l);
    web.Serve(host, schedulePath, page(bench::WeekSelectorPage(l, o.weeks), delay));
    std::vector<std::string> urls = {"http://" + host + schedulePath};
    for (int w = 1; w <= o.weeks; ++w) {
      std::string body = bench::WeekPage(l, w, o.dates, o.fixtures);
      farm.weekPageBytes += body.size();
      web.Serve(host, bench::WeekPath(l, w), page(std::move(body), delay));
      urls.push_back("http://" + host + bench::WeekPath(l, w));
    }
    farm.leaguePages.push_back(std::move(urls));
  }
}

void seedNews(const Farm& farm, support::PostgresServer& pg) {
  pg.ResetSchema();
  std::string sql = "INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football');";
  for (std::size_t f = 0; f < farm.feedUrls.size(); ++f) {
    sql += fmt::format(
        "INSERT INTO mainapp_source (sport_id, name, clean_name, feed_url) VALUES (1, {}, {}, {});",
        quote(fmt::format("Flux {}", f)), quote(fmt::format("flux-{}", f)), quote(farm.feedUrls[f]));
  }
  // Leagues for the server's league matching, as the web application keeps them.
  sql +=
      "INSERT INTO mainapp_league (sport_id, country_id, name, clean_name) VALUES "
      "(1, 1, 'Ligue 1', 'ligue-1'), (1, 1, 'Ligue 2', 'ligue-2'), (1, 1, 'Coupe de France', "
      "'coupe-de-france');";
  pg.Exec(sql);
}

void seedSchedule(const Farm& farm, support::PostgresServer& pg, bool teamIndex) {
  pg.ResetSchema();
  if (teamIndex) {
    // The statement that sportscrape-inspect settings prints, run by itself as an operator would.
    pg.Exec(postgres::TeamLookupIndexStatement(settings::scoreSiteHost));
  }
  std::string sql = "INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football');";
  for (std::size_t l = 0; l < farm.leaguePages.size(); ++l) {
    // One country per league, so that clubs of two leagues never share a row.
    sql += fmt::format(
        "INSERT INTO mainapp_league (sport_id, country_id, name, clean_name, gender, schedule_url, mdays, "
        "matches_by_mday) VALUES (1, {}, {}, {}, 1, {}, 38, 10);",
        l + 1, quote(fmt::format("Ligue {}", l)), quote(fmt::format("ligue-{}", l)),
        quote(farm.leaguePages[l][0]));
  }
  pg.Exec(sql);
}

std::int64_t sessions(support::PostgresServer& pg) {
  auto rows = pg.Query("SELECT sessions FROM pg_stat_database WHERE datname = current_database()");
  return rows.empty() || !rows[0][0] ? -1 : std::stoll(*rows[0][0]);
}

// The server counts a session when its backend reports, at the latest when it exits: read until
// the count holds still.
std::int64_t settledSessions(support::PostgresServer& pg) {
  std::int64_t last = sessions(pg);
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::int64_t now = sessions(pg);
    if (now == last) {
      return now;
    }
    last = now;
  }
  return last;
}

struct Run {
  int exitCode = -1;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double userSeconds = 0;
  double sysSeconds = 0;
  long maxRssKb = 0;
  std::string log;
};

// Runs the binary with the tests' environment from the launcher, which takes its resource use
// from wait4.
Run runJob(bench::Launcher& launcher, const std::string& job, const std::string& logPath,
           std::chrono::seconds limit, const std::map<std::string, std::string>& extraEnv) {
  std::map<std::string, std::string> env = support::internal::InheritedEnv();
  for (const auto& [name, value] : support::PostgresServer::Get().Env()) {
    env[name] = value;
  }
  for (const auto& [name, value] : extraEnv) {
    env[name] = value;
  }
  const bench::ChildUsage usage = launcher.Run({SPORTSCRAPE_BINARY, job}, env, logPath, limit);
  Run run;
  run.exitCode = usage.exitCode;
  run.wallSeconds = usage.wallSeconds;
  run.userSeconds = usage.userSeconds;
  run.sysSeconds = usage.sysSeconds;
  run.cpuSeconds = usage.userSeconds + usage.sysSeconds;
  run.maxRssKb = usage.maxRssKb;
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  run.log = text.str();
  return run;
}

std::size_t countLines(const std::string& log, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

std::string lastLines(const std::string& log, std::size_t count) {
  std::size_t at = log.size();
  for (std::size_t i = 0; i <= count && at > 0; ++i) {
    at = log.rfind('\n', at - 1);
    if (at == std::string::npos) {
      return log;
    }
  }
  return log.substr(at + 1);
}

std::int64_t count(support::PostgresServer& pg, const std::string& sql) {
  auto rows = pg.Query(sql);
  return rows.empty() || !rows[0][0] ? -1 : std::stoll(*rows[0][0]);
}

void printCalibration(const std::string& job, const bench::ReplayResult& r, double bound,
                      std::uint64_t connections, const FarmOptions& o) {
  fmt::print(
      "{{\"calibration\":\"{}\",\"client\":\"{} libcurl threads, no parsing\",\"server_threads\":{},"
      "\"latency_ms\":{},\"transfers\":{},\"failures\":{},\"wall_s\":{:.3f},\"bound_s\":{:.3f},"
      "\"ratio\":{:.3f},\"proxy_connections\":{}}}\n",
      job, nbProcesses, o.serverThreads, o.latencyMs, r.transfers, r.failures, r.wallSeconds, bound,
      r.wallSeconds / bound, connections);
  std::fflush(stdout);
}

struct JobFigures {
  std::string job;
  std::int64_t items = 0;
  std::int64_t pages = 0;
  double bound = 0;
  // The statements' round trips timed before the run ("statement_us" and the like, JSON members),
  // and the bound that charges them.
  std::string statementFields;
  double statementBound = 0;
  Run run;
  std::uint64_t proxyConnections = 0;
  std::uint64_t connectionLimit = 0;
  std::int64_t dbSessions = 0;
  std::string checks;  // empty when the job did all its work
};

void printJob(const JobFigures& j, const FarmOptions& o, const std::string& shape) {
  const double cpuMs = j.run.cpuSeconds * 1000.0;
  fmt::print(
      "{{\"job\":\"{}\",\"latency_ms\":{},{},\"items\":{},\"pages\":{},\"exit\":{},\"wall_s\":{:.3f},"
      "\"bound_s\":{:.3f},\"ratio\":{:.3f},{},\"bound_with_statements_s\":{:.3f},"
      "\"ratio_to_statement_bound\":{:.3f},\"user_s\":{:.3f},\"sys_s\":{:.3f},\"cpu_ms_per_1000_items\":{:."
      "1f},"
      "\"cpu_ms_per_page\":{:.3f},\"peak_rss_mb\":{:.1f},\"proxy_connections\":{},\"proxy_connection_limit\":"
      "{},"
      "\"db_sessions\":{},\"checks\":\"{}\"}}\n",
      j.job, o.latencyMs, shape, j.items, j.pages, j.run.exitCode, j.run.wallSeconds, j.bound,
      j.run.wallSeconds / j.bound, j.statementFields, j.statementBound, j.run.wallSeconds / j.statementBound,
      j.run.userSeconds, j.run.sysSeconds, j.items > 0 ? cpuMs * 1000.0 / static_cast<double>(j.items) : 0.0,
      j.pages > 0 ? cpuMs / static_cast<double>(j.pages) : 0.0, static_cast<double>(j.run.maxRssKb) / 1024.0,
      j.proxyConnections, j.connectionLimit, j.dbSessions, j.checks.empty() ? "ok" : j.checks);
  std::fflush(stdout);
}

// Grows the descriptor table while the process has one thread. Growing it later, with the
// servers' and the clients' threads running, waits for an RCU grace period (15 to 25 ms here)
// inside whichever accept() or socket() crosses 256, 512, 1024... descriptors, and the farm holds
// both ends of every connection of the calibration. The table never shrinks.
void reserveDescriptors() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4096)) - 1;
  const int any = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) {
    return;
  }
  const int high = fcntl(any, F_DUPFD_CLOEXEC, highest);
  if (high >= 0) {
    close(high);
  }
  close(any);
}

// Starts PostgreSQL, Redis with the User-Agents, and the sites behind their proxy on the
// options' number of event loops; gives the sites.
support::FakeWeb& startServers(const FarmOptions& o) {
  support::PostgresServer& pg = support::PostgresServer::Get();
  // For the program's store, which the farm uses to time the statements; set before any other
  // thread runs.
  for (const auto& [name, value] : pg.Env()) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  support::RedisServer& redis = support::RedisServer::Get();
  support::FakeWeb& web = support::FakeWeb::Get();
  // The servers send 50 pages of 150 KB at once every cycle; one thread would send them one after
  // another, several send them side by side.
  web.Stop();
  web.SetThreads(o.serverThreads);
  web.Start();
  redis.FlushAll();
  redis.Command(
      {"SADD", "agents", "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 Version/17.1 Safari/605.1.15"});
  return web;
}

// The wall time that the design allows each job on the farm, network only.
struct Bounds {
  std::vector<int> taken;  // per feed, the items that the news job takes
  double latency = 0;      // seconds
  double news = 0;
  double schedule = 0;
};

Bounds boundsOf(const FarmOptions& o, const Farm& farm) {
  Bounds b;
  for (const auto& urls : farm.articleUrls) {
    b.taken.push_back(static_cast<int>(urls.size()));
  }
  b.latency = o.latencyMs / 1000.0;
  b.news = bench::NewsBound(b.taken, nbProcesses, b.latency);
  b.schedule = bench::ScheduleBound(o.leagues, 1 + o.weeks, nbProcesses, b.latency);
  return b;
}

// The requests of each job, replayed by a client that costs no CPU: what the servers allow.
void calibrate(const FarmOptions& o, const Farm& farm, const Bounds& bounds, support::FakeWeb& web) {
  if (o.news) {
    const std::uint64_t before = web.ProxyConnectionsAccepted();
    const bench::ReplayResult r = bench::ReplayNews(farm.feedUrls, farm.articleUrls, nbProcesses, proxyUrl);
    printCalibration("news", r, bounds.news, web.ProxyConnectionsAccepted() - before, o);
  }
  if (o.schedule) {
    const std::uint64_t before = web.ProxyConnectionsAccepted();
    const bench::ReplayResult r = bench::ReplaySchedule(farm.leaguePages, nbProcesses, proxyUrl);
    printCalibration("schedule", r, bounds.schedule, web.ProxyConnectionsAccepted() - before, o);
  }
}

// What the runs of the jobs share.
struct JobBench {
  const FarmOptions& options;
  bench::Launcher& launcher;
  support::PostgresServer& pg;
  support::FakeWeb& web;
  const Farm& farm;
  const Bounds& bounds;
  std::string dir;  // the jobs' logs
};

// Runs the job named in j, with the proxy connections and the database sessions it opened.
void runCounted(const JobBench& b, JobFigures& j) {
  const std::int64_t sessionsBefore = settledSessions(b.pg);
  const std::uint64_t connectionsBefore = b.web.ProxyConnectionsAccepted();
  j.run =
      runJob(b.launcher, j.job, b.dir + "/" + j.job + ".log", std::chrono::seconds(600), b.options.childEnv);
  j.proxyConnections = b.web.ProxyConnectionsAccepted() - connectionsBefore;
  j.dbSessions = settledSessions(b.pg) - sessionsBefore;
}

// True when the job ended with a failure status: the checks say it, and the end of its log goes
// to the standard error.
bool failedRun(JobFigures& j) {
  if (j.run.exitCode == 0) {
    return false;
  }
  j.checks = "exit status " + std::to_string(j.run.exitCode);
  std::cerr << lastLines(j.run.log, 5);
  return true;
}

// Times the news statements, then runs the news job on a fresh catalogue and prints its figures.
void benchNews(const JobBench& b) {
  const FarmOptions& o = b.options;
  seedNews(b.farm, b.pg);
  auto cost = bench::MeasureNewsStatements(b.farm.sampleFeeds, statementSamples);
  if (!cost) {
    throw std::runtime_error("timing the news statements: " + cost.error().message);
  }
  seedNews(b.farm, b.pg);  // without the timed rows
  JobFigures j;
  j.job = "news";
  j.bound = b.bounds.news;
  j.statementFields = fmt::format("\"statement_us\":{:.1f},\"write_back_us\":{:.1f},\"statement_samples\":{}",
                                  cost->insertUs, cost->writeBackUs, cost->samples);
  j.statementBound = bench::NewsBound(b.bounds.taken, nbProcesses, b.bounds.latency,
                                      {cost->insertUs / 1e6, cost->writeBackUs / 1e6});
  runCounted(b, j);
  j.connectionLimit = static_cast<std::uint64_t>(b.farm.articleHosts) * nbProcesses;
  std::int64_t expected = 0;
  for (int n : b.bounds.taken) {
    expected += n;
  }
  // A hostile page holds no article: it is read when the item is written back without an error.
  j.items =
      count(b.pg, o.articlePage.empty()
                      ? "SELECT count(*) FROM mainapp_news WHERE haystack IS NOT NULL AND content IS NOT NULL"
                      : "SELECT count(*) FROM mainapp_news WHERE haystack IS NOT NULL AND error IS NULL");
  j.pages = expected;
  if (!failedRun(j) && j.items != expected) {
    j.checks =
        fmt::format("{} of {} items {}", j.items, expected, o.articlePage.empty() ? "enriched" : "read");
  }
  printJob(j, o,
           fmt::format("\"feeds\":{},\"items_per_feed\":{},\"article_page\":\"{}\",\"article_kb\":{:.0f}",
                       o.feeds, o.itemsPerFeed, o.articlePage.empty() ? "generated" : o.articlePage,
                       expected > 0
                           ? static_cast<double>(b.farm.articleBytes) / 1024.0 / static_cast<double>(expected)
                           : 0.0));
}

// The statements that a fixture costs. The lookup reads the plain host and the upsert writes the
// clean one: when no row holds the plain host, every lookup found nothing and each team cost a
// lookup and an upsert.
int statementsPerFixture(support::PostgresServer& pg) {
  const std::int64_t underPlainHost = count(
      pg, fmt::format("SELECT count(*) FROM mainapp_team WHERE names ? {}", quote(settings::scoreSiteHost)));
  return underPlainHost == 0 ? 5 : 3;
}

// How the team lookups ran, counted by the server once the job's sessions have ended: whole
// scans of the table, or scans of the lookup's index when there is one (JSON members).
std::string teamScanFields(support::PostgresServer& pg) {
  const std::int64_t teamSeqScans =
      count(pg, "SELECT coalesce(sum(seq_scan), 0) FROM pg_stat_user_tables WHERE relname = 'mainapp_team'");
  const std::int64_t teamIndexScans =
      count(pg,
            "SELECT coalesce(sum(idx_scan), 0) FROM pg_stat_user_indexes WHERE relname = 'mainapp_team' "
            "AND indexrelname LIKE 'mainapp\\_team\\_names\\_%'");
  return fmt::format("\"team_seq_scans\":{},\"team_index_scans\":{}", teamSeqScans, teamIndexScans);
}

// Times the schedule statements, then runs the schedule job on a fresh catalogue and prints its
// figures.
void benchSchedule(const JobBench& b) {
  const FarmOptions& o = b.options;
  seedSchedule(b.farm, b.pg, o.teamIndex);
  auto cost = bench::MeasureScheduleStatements(o.weeks, o.dates, o.fixtures, statementSamples);
  if (!cost) {
    throw std::runtime_error("timing the schedule statements: " + cost.error().message);
  }
  const int perFixture = statementsPerFixture(b.pg);
  seedSchedule(b.farm, b.pg, o.teamIndex);  // without the timed rows
  JobFigures j;
  j.job = "schedule";
  j.bound = b.bounds.schedule;
  const double statementUs = cost->fixtureUs / perFixture;
  j.statementFields =
      fmt::format("\"statement_us\":{:.1f},\"statements_per_fixture\":{},\"statement_samples\":{}",
                  statementUs, perFixture, cost->samples);
  j.statementBound = bench::ScheduleBound(o.leagues, 1 + o.weeks, nbProcesses, b.bounds.latency,
                                          o.fixtures * perFixture * statementUs / 1e6);
  runCounted(b, j);
  j.connectionLimit = nbProcesses;  // one host
  const std::int64_t expected = static_cast<std::int64_t>(o.leagues) * o.weeks * o.fixtures;
  j.items = static_cast<std::int64_t>(countLines(j.run.log, "New match #"));
  j.pages = static_cast<std::int64_t>(o.leagues) * (1 + o.weeks);
  const std::int64_t errors = count(b.pg, "SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL");
  if (!failedRun(j) && (j.items != expected || errors != 0)) {
    j.checks = fmt::format("{} of {} matches written, {} leagues failed", j.items, expected, errors);
  }
  const double weekPageKb = o.leagues * o.weeks > 0
                                ? static_cast<double>(b.farm.weekPageBytes) / 1024.0 / (o.leagues * o.weeks)
                                : 0.0;
  printJob(j, o,
           fmt::format("\"leagues\":{},\"weeks\":{},\"fixtures_per_week\":{},\"week_page_kb\":{:.0f},{}",
                       o.leagues, o.weeks, o.fixtures, weekPageKb, teamScanFields(b.pg)));
}

}  // namespace

int main(int argc, char** argv) {
  const FarmOptions o = bench::ParseFarmOptions(argc, argv);
  reserveDescriptors();
  // Before any server thread starts and before the sites are generated.
  bench::Launcher launcher;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    support::FakeWeb& web = startServers(o);
    Farm farm = buildNewsSites(o, web);
    buildScheduleSites(o, web, farm);
    const Bounds bounds = boundsOf(o, farm);
    if (o.calibration) {
      calibrate(o, farm, bounds, web);
    }
    if (o.calibrationOnly) {
      return 0;
    }
    const JobBench b{.options = o,
                     .launcher = launcher,
                     .pg = support::PostgresServer::Get(),
                     .web = web,
                     .farm = farm,
                     .bounds = bounds,
                     .dir = support::internal::MakeTempDir("sportscrape-farm-")};
    if (o.news) {
      benchNews(b);
    }
    if (o.schedule) {
      benchSchedule(b);
    }
    support::internal::RemoveTree(b.dir);
  } catch (const std::exception& e) {
    std::cerr << "bench_farm: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
