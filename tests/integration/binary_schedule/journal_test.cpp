// Under journald each line carries its syslog priority in front ("<3>" a fatal line, "<4>" a
// "[-]" line, "<6>" any other), so that `journalctl -p err` finds how a run ended; anywhere else
// the lines stay as they are, byte for byte.
#include "support/child_process.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// How the run's JOURNAL_STREAM is set.
enum class Stream { standardError, otherStream, malformed, unset };

struct JournalCase {
  const char* name;
  Stream stream;
  bool prefixed;  // each line starts with its priority
};

void PrintTo(const JournalCase& c, std::ostream* os) {
  *os << c.name;
}

class JournalPriorities : public support::JobTest, public testing::WithParamInterface<JournalCase> {
 protected:
  JournalPriorities() : JobTest(support::Catalogue::sportOnly) {}

  // The run's standard error, with JOURNAL_STREAM as the case sets it.
  std::string Run(const std::vector<std::string>& args) {
    std::map<std::string, std::string> env = support::internal::InheritedEnv();
    for (const auto& [name, value] : Pg().Env()) {
      env[name] = value;
    }
    std::string streamVariable;
    switch (GetParam().stream) {
      case Stream::standardError:
        streamVariable = "JOURNAL_STREAM";
        break;
      case Stream::otherStream:
        env["JOURNAL_STREAM"] = "8:12345";
        break;
      case Stream::malformed:
        env["JOURNAL_STREAM"] = "journal";
        break;
      case Stream::unset:
        break;
    }
    std::vector<std::string> argv = {SPORTSCRAPE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::RunProcess(argv, env, std::chrono::seconds(60), streamVariable).err;
  }
};

// Each line as priority (empty when there is none) and the line after it, its date checked.
std::vector<std::pair<std::string, std::string>> lines(const std::string& err) {
  static const std::regex line(R"(^(<[0-7]>)?(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )(.*)$)");
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    const std::string text = err.substr(start, end - start);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, line)) << text;
    out.emplace_back(m[1].str(), m[3].str());
    start = end == std::string::npos ? err.size() : end + 1;
  }
  return out;
}

TEST_P(JournalPriorities, PrefixEachLineOnlyOnTheJournalStream) {
  const std::string portalPage = "http://" + support::portalHost + "/rugby/top-14/";
  Web().Serve(
      support::portalHost, "/rugby/top-14/",
      support::Html("<html><body><div class=\"ajax-container\" data-ajax-url=\"/ajax/rounds?roundid=0\">"
                    "</div><div id=\"results-match-nav\"><div class=\"rounds-dropdown__round\" "
                    "data-label=\"1re Journée\" data-round-id=\"11\"></div></div></body></html>"));
  AddLeague(1, portalPage);
  const std::string round = "http://" + support::portalHost + "/ajax/rounds?roundid=11";

  const auto schedule = lines(Run({"schedule"}));
  const auto fatal = lines(Run({"bogus"}));
  const auto p = [](const char* priority) {
    return GetParam().prefixed ? std::string(priority) : std::string();
  };
  EXPECT_EQ(schedule, (std::vector<std::pair<std::string, std::string>>{
                          {p("<6>"), "[+] Parsing source " + round},
                          {p("<4>"), "[-] error while getting matches from league source " + round +
                                         " : unexpected source url " + round},
                      }));
  EXPECT_EQ(fatal, (std::vector<std::pair<std::string, std::string>>{{p("<3>"), "unexpected arg : bogus"}}));
}

INSTANTIATE_TEST_SUITE_P(Streams, JournalPriorities,
                         testing::Values(JournalCase{"journal", Stream::standardError, true},
                                         JournalCase{"another_stream", Stream::otherStream, false},
                                         JournalCase{"malformed", Stream::malformed, false},
                                         JournalCase{"unset", Stream::unset, false}),
                         [](const testing::TestParamInfo<JournalCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
