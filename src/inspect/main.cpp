#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "settings.hpp"

#include <CLI/CLI.hpp>

#include <clocale>
#include <functional>
#include <string>
#include <sys/prctl.h>

// sportscrape-inspect: what a build is set to, what the jobs read from one page or feed, and
// what the catalogue says about their last runs. It writes nothing to the database.
// An exception that escapes ends in the terminate handler's fatal line.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // The environment holds the database password: no core dump of the process and no other
  // process of the same user may read it.
  prctl(PR_SET_DUMPABLE, 0);
  // libcurl converts international host names through the locale's character set.
  std::setlocale(LC_CTYPE, "C.UTF-8");  // NOLINT(concurrency-mt-unsafe): before any thread
  logging::InstallTerminateHandler();

  inspect::Options o;
  std::function<int(const inspect::Options&)> run;

  CLI::App app{
      "Shows a build's settings, what sportscrape reads from a page or feed, and the catalogue's health.",
      "sportscrape-inspect"};
  app.set_version_flag("--version", settings::version);
  app.require_subcommand(1);

  const auto addJson = [&](CLI::App* command) {
    command->add_flag("--json", o.json, "Print JSON for scripts instead of tables");
  };
  const auto addTarget = [&](CLI::App* command, const std::string& what) {
    command->add_option("source", o.target, what + ": an http or https URL, or a FILE")->required();
  };

  CLI::App* settingsCommand = app.add_subcommand(
      "settings",
      "The site hosts, proxy, Redis address, limits and version of this build, and the index "
      "statements that serve the team lookup");
  addJson(settingsCommand);
  settingsCommand->callback([&] { run = inspect::showSettings; });

  CLI::App* feedCommand = app.add_subcommand(
      "feed",
      "The records that the news job makes from a feed (fetched directly, as the job does, or read from a "
      "file)");
  addTarget(feedCommand, "The feed");
  addJson(feedCommand);
  feedCommand->callback([&] { run = inspect::showFeedRecords; });

  CLI::App* articleCommand = app.add_subcommand(
      "article",
      "What the article profile of the page's host fills in (a URL is fetched through the proxy with a "
      "User-Agent from Redis, as the news workers fetch; for a FILE the link is its path)");
  addTarget(articleCommand, "The article page");
  articleCommand->add_option("--host", o.host,
                             "The site host whose profile reads a FILE (none: unknown link host)");
  addJson(articleCommand);
  articleCommand->callback([&] { run = inspect::showArticle; });

  CLI::App* scheduleCommand = app.add_subcommand(
      "schedule", "The week or round pages that the schedule job derives from a league's schedule page");
  addTarget(scheduleCommand, "The schedule page");
  scheduleCommand->add_option("--url", o.url,
                              "The address a FILE was saved from (its host picks the layout)");
  addJson(scheduleCommand);
  scheduleCommand->callback([&] { run = inspect::showSchedule; });

  CLI::App* weekCommand =
      app.add_subcommand("week",
                         "The fixture rows that the schedule job reads from one week page of the live-score "
                         "site, kick-off times in the local zone (TZ) and in UTC");
  addTarget(weekCommand, "The week page");
  weekCommand->add_option("--url", o.url, "The address a FILE was saved from");
  weekCommand->add_option("--matches-by-match-day", o.matchesByMatchDay,
                          "Number the matches into match days of N, as for a league with match days");
  addJson(weekCommand);
  weekCommand->callback([&] { run = inspect::showWeek; });

  CLI::App* statusCommand = app.add_subcommand(
      "status",
      "Failed leagues, unenriched news, quiet sources and the newest matches, read from the database of "
      "the POSTGRES_* variables in a read-only transaction");
  statusCommand->add_option("--days", o.days, "The window for news and sources, in days")
      ->capture_default_str()
      ->check(CLI::Range(0, 36500));
  addJson(statusCommand);
  statusCommand->callback([&] { run = inspect::showStatus; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are answers (status 0); anything else is a command line that does not fit.
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  return run(o);
}
