#pragma once

#include "html/document.hpp"
#include "inspect/output.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The subcommands of sportscrape-inspect. Each runs the jobs' own code on one page, feed or the
// catalogue, prints its report on standard output and gives the exit status: 0 when it could
// read what it was asked, 1 when not (one line on standard error says why), 2 when the command
// line does not fit.
namespace inspect {

// What the command line gave, for every subcommand; each reads the fields it knows.
struct Options {
  bool json = false;
  std::string target;                             // URL or FILE
  std::optional<std::string> host;                // article: the site whose profile reads a FILE
  std::optional<std::string> sport;               // article: the sport of the item's source
  std::vector<std::string> categories;            // article: the item's categories in its feed
  std::optional<std::string> url;                 // feed, schedule, week: the address a FILE was saved from
  std::optional<std::string> contentType;         // feed: the Content-Type a FILE was served with
  std::int64_t days = 7;                          // status: the window
  std::optional<std::int64_t> matchesByMatchDay;  // week: number the matches into match days
  std::int64_t leagues = 2;                       // check: leagues probed per schedule site
  std::optional<std::string> environment;         // status, check: a file of POSTGRES_* settings
};

// One per subcommand, named after its word on the command line.
int showSettings(const Options& o);
int showFeedRecords(const Options& o);
int showArticle(const Options& o);
int showSchedule(const Options& o);
int showWeek(const Options& o);
int showStatus(const Options& o);
int showCheck(const Options& o);

// Where a page or feed comes from: an http or https URL is fetched, anything else is a file.
struct Input {
  bool isUrl = false;
  std::string text;
};
Input classify(const std::string& target);
// The bytes of a file, or "error while reading file <path> : <reason>".
utils::Result<std::string> readInput(const std::string& path);
// The file parsed as the jobs parse a page they fetch, or the error of readInput, or "error
// while parsing file <path> : <reason>" for a page past the parser's caps.
utils::Result<html::Document> readPage(const std::string& path);

// The NAME='value' lines of an environment file, in order; blank lines and "#" lines are passed
// over. Only the forms that sh ("set -a; . FILE") and systemd (EnvironmentFile=) read alike are
// taken: single-quoted text, double-quoted text without $, ` or \, and plain characters.
utils::Result<std::vector<std::pair<std::string, std::string>>> parseEnvironment(std::string_view text);
// Sets the variables of an environment file in the process, over those it had.
utils::Status loadEnvironment(const std::string& path);
// The database of the POSTGRES_* variables (from --environment FILE when given), opened as the
// jobs open it; fails with the setting that is missing or the error of the jobs' start-up.
utils::Status openDatabase(const Options& o);

// Writes the report in the chosen form; gives 0.
int writeReport(const Options& o, const Json& json, void (*forPeople)(const Json&));
// "sportscrape-inspect: <message>" on standard error, and {"error": message} on standard output
// for --json; gives 1.
int writeFailure(const Options& o, const std::string& message);
// The same for a command line that does not fit, with a pointer to --help; gives 2.
int writeUsageFailure(bool json, const std::string& message);
// The line "sportscrape-inspect: <message>" on standard error, the message kept on one line and
// without passwords, as every line that the command writes there.
void writeErrorLine(std::string_view message);

}  // namespace inspect
