// The files of real runs and the README's alert rules, as Prometheus's own checker reads them.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using metrics_test::MetricsRun;

// The path goes unquoted into shell command strings below, so it must hold no space or shell
// character.
constexpr const char* promtool = "/usr/bin/promtool";

// CI installs promtool (scripts/install-deps, Debian package prometheus); a developer's machine
// may lack it.
bool promtoolMissing() {
  if (access(promtool, X_OK) == 0) {
    return false;
  }
  // With CI set in the environment, even to an empty value, this records a failure and goes on.
  // The caller then skips, but a recorded failure outweighs a skip, so the test still counts as
  // failed in CI.
  EXPECT_EQ(std::getenv("CI"), nullptr)
      << promtool << " is missing in CI: scripts/install-deps test installs it";
  return true;
}

// Runs promtool through sh. The last word of the fixed part becomes $0, so "$@" holds just args,
// each passed on as one word even when a path contains spaces. The exit status is promtool's own,
// as it is the shell's last command.
support::ProcessResult runPromtool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", std::string(promtool) + " \"$@\"", "promtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::RunProcess(argv, support::internal::InheritedEnv(), std::chrono::seconds(60));
}

// The rule files of the README's Metrics section: each ```yaml block is one.
std::vector<std::string> readmeRuleFiles() {
  // The README is looked for two levels above the fixtures path. A trailing slash in that macro
  // would use up one of the two steps.
  const std::string readme = support::ReadFile(
      (std::filesystem::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path() / "README.md").string());
  const std::size_t start = readme.find("\n## Metrics\n");
  EXPECT_NE(start, std::string::npos) << "README.md has no Metrics section";
  // Searching from start + 1 steps over the section's own heading. "###" headings do not end the
  // section, since the pattern wants a space after two signs. When no section follows, find gives
  // npos and substr stops at the end of the text.
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  std::vector<std::string> files;
  const std::string open = "\n```yaml\n";
  for (std::size_t at = section.find(open); at != std::string::npos; at = section.find(open, at + 1)) {
    const std::size_t body = at + open.size();
    const std::size_t end = section.find("\n```\n", body);
    EXPECT_NE(end, std::string::npos) << "a yaml block that does not end";
    // The + 1 keeps the newline that ends the last line of the block: for a body "a: 1" before the
    // closing fence, end - body is 4 and 5 characters are taken.
    files.push_back(section.substr(body, end - body + 1));
  }
  return files;
}

// Every metric of a file, by its TYPE line.
std::set<std::string> metricNames(const std::string& text) {
  // The name must be followed by a space, so "# TYPE sportscrape_run_exit_status gauge" yields
  // sportscrape_run_exit_status.
  static const std::regex type(R"(# TYPE (\S+) )");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), type); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The rules without their annotations, whose texts this test does not check.
std::string withoutAnnotations(const std::string& rules) {
  // promtool compares an alert's annotations too, and the expected alerts of ruleTests list none,
  // so they would differ. A match takes the newline before the line and leaves the one after it,
  // so the neighbouring lines stay apart. Only the "annotations:" line and one-line summaries go;
  // a rule with another annotation key would need it added here.
  static const std::regex annotation(R"((^|\n) +(annotations:|summary: )[^\n]*)");
  return std::regex_replace(rules, annotation, "");
}

// Series that must raise each alert and series beside them that must not. The file of a run in
// progress holds no exit status and no counts, so these series go stale for a few minutes at
// each run's start, as they do in Prometheus: the alerts must hold across that.
constexpr const char* ruleTests = R"(
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'sportscrape_last_success_timestamp_seconds{job="news"}'
        values: '0x300'
      - series: 'sportscrape_last_success_timestamp_seconds{job="schedule"}'
        values: '0x300'
      - series: 'sportscrape_run_exit_status{job="news"}'
        values: '0x9 stale _x3 143x9 stale _x3 143x60'
      - series: 'sportscrape_run_exit_status{job="schedule"}'
        values: '0x9 stale _x3 0x80'
      - series: 'sportscrape_run_in_progress{job="news"}'
        values: '1x20'
      - series: 'sportscrape_run_start_timestamp_seconds{job="news"}'
        values: '0x20'
      - series: 'sportscrape_run_in_progress{job="schedule"}'
        values: '0x20'
      - series: 'sportscrape_run_start_timestamp_seconds{job="schedule"}'
        values: '0x20'
    alert_rule_test:
      - {eval_time: 30m, alertname: SportscrapeNewsStale, exp_alerts: []}
      - {eval_time: 2h, alertname: SportscrapeNewsStale, exp_alerts: [{exp_labels: {job: news}}]}
      - {eval_time: 2h, alertname: SportscrapeScheduleStale, exp_alerts: []}
      - {eval_time: 4h, alertname: SportscrapeScheduleStale, exp_alerts: [{exp_labels: {job: schedule}}]}
      - {eval_time: 11m, alertname: SportscrapeRunFailed, exp_alerts: []}
      - {eval_time: 24m, alertname: SportscrapeRunFailed, exp_alerts: [{exp_labels: {job: news}}]}
      - {eval_time: 4m, alertname: SportscrapeRunUnfinished, exp_alerts: []}
      - {eval_time: 6m, alertname: SportscrapeRunUnfinished, exp_alerts: [{exp_labels: {job: news}}]}
  - interval: 1m
    input_series:
      - series: 'sportscrape_articles_read{job="news",site="a"}'
        values: '10x50 stale _x3 10x150'
      - series: 'sportscrape_article_fields_found{job="news",site="a",field="teaser"}'
        values: '1x50 stale _x3 1x150'
      - series: 'sportscrape_article_fields_found{job="news",site="a",field="author"}'
        values: '9x50 stale _x3 9x150'
      - series: 'sportscrape_page_responses{job="news",site="b",code_class="2xx"}'
        values: '2x100'
      - series: 'sportscrape_page_responses{job="news",site="b",code_class="4xx"}'
        values: '8x100'
      - series: 'sportscrape_page_responses{job="news",site="c",code_class="2xx"}'
        values: '10x100'
      - series: 'sportscrape_page_responses{job="news",site="c",code_class="4xx"}'
        values: '1x100'
      - series: 'sportscrape_schedule_pages_without_sources{job="schedule",site="s"}'
        values: '1x60 stale _x5 1x200'
      - series: 'sportscrape_schedule_pages_without_sources{job="schedule",site="p"}'
        values: '0x60 stale _x5 0x200'
      - series: 'sportscrape_week_pages_read{job="schedule",site="s"}'
        values: '4x60 stale _x5 4x200'
      - series: 'sportscrape_week_pages_without_fixtures{job="schedule",site="s"}'
        values: '3x60 stale _x5 3x200'
    alert_rule_test:
      - {eval_time: 3h, alertname: SportscrapeArticleFieldMissing, exp_alerts: [{exp_labels: {job: news, site: a, field: teaser}}]}
      - {eval_time: 90m, alertname: SportscrapeSiteAnswersErrors, exp_alerts: [{exp_labels: {job: news, site: b}}]}
      - {eval_time: 3h30m, alertname: SportscrapeLeaguePagesWithoutSources, exp_alerts: [{exp_labels: {job: schedule, site: s}}]}
      - {eval_time: 3h30m, alertname: SportscrapeWeekPagesWithoutFixtures, exp_alerts: [{exp_labels: {job: schedule, site: s}}]}
)";

// Both tests take their metrics from the same two small runs. A metric that the README rules name
// has to come out of one of them, so a rule on a new metric may need a richer scene here.
class Promtool : public MetricsRun {
 protected:
  // The files of a news run and of a schedule run over a few pages, by job.
  std::map<std::string, std::string> FilesOfBothJobs() {
    Web().Serve(support::dailyHost, "/football/a.html",
                support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"PSG"})));
    AddSource("flux",
              support::Rss({{"Un", "http://" + support::dailyHost + "/football/a.html", "", {}, ""}}));
    AddScoreLeague(5, "/foot/a/", {"/foot/a/2021-40/"});
    Web().Serve(
        support::scoreHost, "/foot/a/2021-40/",
        support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}})));
    std::map<std::string, std::string> files;
    for (const char* job : {"news", "schedule"}) {
      auto run = RunJob({job});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // Both jobs write to the same path, so the text is taken before the next run replaces it.
      files[job] = support::ReadFile(File());
    }
    return files;
  }
};

TEST_F(Promtool, AcceptsTheFileOfEachJob) {
  // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not in
  // the helper.
  if (promtoolMissing()) {
    GTEST_SKIP() << promtool << " is not installed here (Debian package prometheus)";
  }
  for (const auto& [job, text] : FilesOfBothJobs()) {
    SCOPED_TRACE(job);
    // FilesOfBothJobs has finished both runs by now, so each text is put back in turn. The unnamed
    // stream closes at the end of the statement, which flushes the file before promtool reads it.
    std::ofstream(File()) << text;
    // promtool check metrics reads the file from its standard input.
    auto checked =
        support::RunProcess({"/bin/sh", "-c", std::string(promtool) + " check metrics <\"$0\"", File()},
                            support::internal::InheritedEnv(), std::chrono::seconds(60));
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err << text;
    // Anything printed fails the test too, so a remark from the checker is not lost behind a zero
    // status.
    EXPECT_EQ(checked.out + checked.err, "") << text;
  }
}

// The rules are those an operator copies: they must parse, raise each alert on the series meant
// for it and not on the others, and name only metrics that a run writes.
TEST_F(Promtool, AcceptsTheReadmeRulesWhichNameOnlyWrittenMetrics) {
  if (promtoolMissing()) {
    GTEST_SKIP() << promtool << " is not installed here (Debian package prometheus)";
  }
  const std::vector<std::string> rules = readmeRuleFiles();
  // Without a block the loops below would have nothing to check and the test would pass.
  ASSERT_FALSE(rules.empty()) << "no yaml block in the README's Metrics section";
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    paths.push_back(Folder() + "/rules-" + std::to_string(i) + ".yml");
    std::ofstream(paths.back()) << rules[i];
  }
  std::vector<std::string> args = {"check", "rules"};
  args.insert(args.end(), paths.begin(), paths.end());
  // This checks the rules exactly as the README has them, annotations included; the stripped
  // copies serve only the alert tests.
  auto checked = runPromtool(args);
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

  std::string tests = "rule_files:\n";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string name = "tested-" + std::to_string(i) + ".yml";
    std::ofstream(Folder() + "/" + name) << withoutAnnotations(rules[i]);
    // promtool resolves these names against the folder of tests.yml, so the bare file name is
    // enough.
    tests += "  - " + name + "\n";
  }
  std::ofstream(Folder() + "/tests.yml") << tests << ruleTests;
  // Samples are a minute apart and 0x9 means ten of them. In the news exit status, 0x9 fills
  // minutes 0 to 9, stale falls on 10, _x3 leaves 11 to 13 empty, 143x9 fills 14 to 23 and the
  // next stale falls on 24. The SportscrapeRunFailed checks at 11m and 24m thus both land where
  // the series has no value.
  auto tested = runPromtool({"test", "rules", Folder() + "/tests.yml"});
  EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;

  // The names of both jobs are joined, since a rule may use a metric that only one of them writes.
  std::set<std::string> written;
  for (const auto& [job, text] : FilesOfBothJobs()) {
    const std::set<std::string> names = metricNames(text);
    written.insert(names.begin(), names.end());
  }
  // Alert names start with a capital and do not match. The search runs over the unstripped rules,
  // so a metric named in an annotation must exist as well. A digit would end the match early.
  static const std::regex metric(R"(\bsportscrape_[a-z_]+)");
  for (const std::string& text : rules) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), metric); it != std::sregex_iterator();
         ++it) {
      const std::string name = (*it)[0];
      if (name.rfind("sportscrape-", 0) != 0) {
        EXPECT_EQ(written.count(name), 1u) << "the rules name " << name << ", which no run writes";
      }
    }
  }
}

}  // namespace
