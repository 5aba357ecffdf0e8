/*
 * Turns the command line into one filled Options and one function to run on it. Each subcommand
 * binds its options to fields of the shared Options, and its callback merely stores the function
 * in run. The order in main matters: process-wide setup comes first, then the registration of
 * subcommands, a look at the raw arguments for a wrong word, and the parse. The chosen function
 * runs last, and its result is the exit status.
 */
#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "settings.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <clocale>
#include <functional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <utility>
#include <vector>

namespace {

// The first word of the command line that is no option: the subcommand's, or a wrong one.
std::string firstWord(int argc, char** argv) {
  // Starts at 1 to pass over the program's name. "--json feed x" gives "feed"; "--days 3 status"
  // gives "3", which main then rejects as an unknown subcommand, since options belong after
  // theirs.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.front() != '-') {
      return std::string(arg);
    }
  }
  // An empty word makes main skip its check for unknown subcommands, so that "--help" or a bare
  // call is left to the parser.
  return "";
}

}  // namespace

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

  // The options and callbacks below hold references to o and run, so both have to outlive the
  // parse.
  inspect::Options o;
  std::function<int(const inspect::Options&)> run;

  CLI::App app{
      "Shows a build's settings, what sportscrape reads from a page or feed, and the catalogue's health.",
      "sportscrape-inspect"};
  app.set_version_flag("--version", settings::version);
  // Makes the parse fail without a subcommand, which is why run is set whenever the parse returns
  // normally.
  app.require_subcommand(1);

  // The subcommands share one json field without a clash, as a run takes only one of them.
  const auto addJson = [&](CLI::App* command) {
    command->add_flag("--json", o.json, "Print JSON for scripts instead of tables");
  };
  const auto addEnvironment = [&](CLI::App* command) {
    command->add_option(
        "--environment", o.environment,
        "Read the POSTGRES_* settings from this file first (NAME='value' lines, as the units and "
        "the cron recipe read it)");
  };
  // Being required, a missing source is a parse error, so the commands that take one need not
  // check for its absence.
  const auto addTarget = [&](CLI::App* command, const std::string& what) {
    command->add_option("source", o.target, what + ": an http or https URL, or a FILE")->required();
  };

  CLI::App* settingsCommand = app.add_subcommand(
      "settings",
      "The site hosts, proxy, Redis address, limits and version of this build, and the index "
      "statements that serve the team lookup");
  addJson(settingsCommand);
  // Called during the parse, so it only notes what to run; the work waits until the parse is over,
  // outside the try block that catches parse errors.
  settingsCommand->callback([&] { run = inspect::showSettings; });

  CLI::App* feedCommand = app.add_subcommand(
      "feed",
      "The records that the news job makes from a feed (fetched directly, as the job does, or read from a "
      "file)");
  addTarget(feedCommand, "The feed");
  feedCommand->add_option(
      "--url", o.url, "The address a FILE was saved from, after redirects: the base of its relative links");
  // Stays unset when not given, which lets showFeedRecords refuse it beside a URL.
  feedCommand->add_option("--content-type", o.contentType,
                          "The Content-Type a FILE was served with: its charset counts as the job's does");
  addJson(feedCommand);
  feedCommand->callback([&] { run = inspect::showFeedRecords; });

  CLI::App* articleCommand = app.add_subcommand(
      "article",
      "What the article profile of the page's host fills in (a URL is fetched through the proxy with a "
      "User-Agent from Redis, as the news workers fetch; for a FILE the link is its path)");
  addTarget(articleCommand, "The article page");
  // Not marked as required, because the need depends on the source: showArticle demands it for a
  // FILE and refuses it for a URL.
  articleCommand->add_option(
      "--host", o.host, "The site host whose profile reads a FILE, as the link's host picks it for a URL");
  articleCommand->add_option("--sport", o.sport,
                             "The sport of the item's source: its name is the tag of a page that gives none");
  // Bound to a vector: "--category a --category b" gives {a, b}.
  articleCommand->add_option("--category", o.categories,
                             "A category of the item in its feed (again for more): the page's tags join them "
                             "without repeats");
  addJson(articleCommand);
  articleCommand->callback([&] { run = inspect::showArticle; });

  CLI::App* scheduleCommand = app.add_subcommand(
      "schedule", "The week or round pages that the schedule job derives from a league's schedule page");
  addTarget(scheduleCommand, "The schedule page");
  // Fills the same field as the --url of feed and week.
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
      "Leagues and news with an error, unenriched news, field coverage per site, quiet sources and the "
      "newest matches, read from the database of the POSTGRES_* variables in a read-only transaction");
  // The default shown in the help is the 7 that Options starts with. Both bounds are allowed;
  // 36501 fails the check during the parse and ends with status 2.
  statusCommand->add_option("--days", o.days, "The window for news and sources, in days")
      ->capture_default_str()
      ->check(CLI::Range(0, 36500));
  addEnvironment(statusCommand);
  addJson(statusCommand);
  statusCommand->callback([&] { run = inspect::showStatus; });

  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "The live sites against what the jobs read from them: the newest stored article of each article "
      "site, the league and week pages of the newest leagues of each schedule site, fetched as the jobs "
      "fetch; writes nothing. Status 1 when a site read nothing or a page could not be fetched");
  // Here too the bounds are included, so 0 is accepted; without the option it is 2 per site.
  checkCommand->add_option("--leagues", o.leagues, "Leagues probed per schedule site, the newest ids first")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000));
  addEnvironment(checkCommand);
  addJson(checkCommand);
  checkCommand->callback([&] { run = inspect::showCheck; });

  // A script that asked for JSON gets it for a wrong command line too.
  const bool json =
      std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--json"; });
  const std::string word = firstWord(argc, argv);
  // The filter that accepts everything yields the registered subcommands; without a filter CLI11
  // gives those already parsed, and nothing is parsed yet.
  const std::vector<const CLI::App*> commands =
      std::as_const(app).get_subcommands([](const CLI::App*) { return true; });
  // Comes before the parse, so that a misspelled word is answered with the list of known ones:
  // "fed" gets "one of settings, feed, article" and so on.
  if (!word.empty() && std::none_of(commands.begin(), commands.end(),
                                    [&](const CLI::App* command) { return command->get_name() == word; })) {
    std::string known;
    for (const CLI::App* command : commands) {
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    return inspect::writeUsageFailure(json, "unknown subcommand '" + word + "': one of " + known);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are answers (status 0); anything else is a command line that does not fit.
    if (e.get_exit_code() == 0) {
      // CLI11 reports help and version through exceptions as well; exit prints their text and
      // returns 0.
      return app.exit(e);
    }
    // Uses the flag found in the raw arguments, since the parse may have stopped before it set
    // o.json.
    return inspect::writeUsageFailure(json, e.what());
  }
  return run(o);
}
