/*
 * Checks how a league's schedule page becomes a list of sources, one per round of a portal's menu
 * or per kept week option of the score site. Each page test hands a schedule URL and HTML, from a
 * fixture file or built inline, to SourcesFromPage and compares the resulting sources or the error
 * message. The host in the schedule URL must be a known one, whatever the HTML holds.
 * MatchDayOfLabel is also tested alone, because its result and its error both surface through the
 * rounds of a page.
 */
#include "match/pages.hpp"
#include "settings.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode gives the parser the file's bytes unchanged. ASSERT macros need a void function, so
// a file that cannot be opened is recorded with EXPECT and the helper carries on.
html::Document fixture(const std::string& name) {
  std::ifstream in(std::string(SPORTSCRAPE_FIXTURES) + "/schedule/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return html::Document::Parse(bytes.str()).value();
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string upper(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

std::string at(const char* host, const char* path) {
  return std::string("https://") + host + path;
}

// The strings are borrowed, so whatever c_str() is stored here must outlive the comparison; the
// tests keep their URLs in named strings for that.
struct Expected {
  const char* textForm;
  const char* round;
  std::int64_t matchDay;
};

// Order counts: got[i] is held against want[i]. The league is compared by address, since a source
// points back at the caller's League object, which therefore has to outlive it.
void expectSources(const std::vector<match::source>& got, const std::vector<Expected>& want,
                   const match::League& league) {
  // Fatal, so that the loop cannot index past the end of the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(url::TextForm(got[i].URL), want[i].textForm) << i;
    EXPECT_EQ(got[i].round, want[i].round) << i;
    EXPECT_EQ(got[i].matchDay, want[i].matchDay) << i;
    EXPECT_EQ(got[i].League, &league) << i;
    EXPECT_FALSE(got[i].currentDate) << i;
  }
}

class RoundsDropDown : public testing::TestWithParam<const char*> {};

// Both portals share the layout: one source per round of the menu, the round's id in "roundid".
TEST_P(RoundsDropDown, GivesOneSourcePerRound) {
  const char* host = GetParam();
  match::League league;
  auto sources =
      match::SourcesFromPage(league, at(host, "/football/ligue-1/calendrier"), fixture("portal_rounds.html"));
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  // This text is percent-encoded, while the path field checked at the end of the test holds the
  // decoded é.
  const std::string base = at(host, "/ajax/calendrier/comp%C3%A9tition?a=1&b=2&roundid=");
  const std::vector<std::string> urls = {base + "101", base + "102", base + "112", base + "113",
                                         base + "203", base + "301", base,         base + "401"};
  // A label that yields a match day leaves the round text empty, as for 2, 12 and 3. Any other
  // label is kept as it stands, outer spaces included, with match day 0; "1re Journée" and the
  // label with a no-break space belong here. The seventh URL is the bare base, so an empty round
  // id still gives a source.
  const std::vector<Expected> want = {
      {urls[0].c_str(), "1re Journée", 0},
      {urls[1].c_str(), "", 2},
      {urls[2].c_str(), "", 12},
      {urls[3].c_str(), "13e\xC2\xA0Journée", 0},
      {urls[4].c_str(), "", 3},
      {urls[5].c_str(), " Quarts de finale ", 0},
      {urls[6].c_str(), "Demi-finales", 0},
      {urls[7].c_str(), "", 0},
  };
  expectSources(*sources, want, league);
  EXPECT_EQ((*sources)[0].URL.path, "/ajax/calendrier/compétition");
  EXPECT_EQ((*sources)[0].URL.scheme, "https");
  EXPECT_EQ((*sources)[0].URL.host, host);
}

INSTANTIATE_TEST_SUITE_P(Portals, RoundsDropDown,
                         testing::Values(settings::portalHost, settings::rugbyPortalHost));

TEST(RoundsDropDownPage, NeedsTheContainerEvenWithRounds) {
  match::League league;
  auto sources = match::SourcesFromPage(league, at(settings::rugbyPortalHost, "/top-14/"),
                                        fixture("portal_without_container.html"));
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error().message, "ajax-container url not found");
}

TEST(RoundsDropDownPage, WithoutRoundsGivesNoSource) {
  match::League league;
  auto sources = match::SourcesFromPage(league, at(settings::portalHost, "/coupe-de-france/"),
                                        fixture("portal_without_rounds.html"));
  // No rounds is a success with an empty list, unlike a missing container, which is an error.
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  EXPECT_TRUE(sources->empty());
}

// Each case sets either error or textForm and leaves the other null. The test picks its branch by
// error, so a success case must have a textForm to build the expected URL from.
struct ContainerCase {
  const char* html;
  const char* error;     // nullptr: success
  const char* textForm;  // of the one source, on success
};

TEST(RoundsDropDownPage, ReadsOnlyTheFirstContainer) {
  // One round with id 5 and no label follows every container, so a success gives exactly one
  // source.
  const char* round =
      R"(<div id="results-match-nav"><i class="rounds-dropdown__round" data-round-id="5"></i></div>)";
  // An absent attribute is an error even if a later container has one, but an empty attribute is
  // valid and leads to "/". The absolute URL keeps only its path and query: its host gives way to
  // the portal's, "#top" is dropped and roundid is sorted before z. Two roundid values already
  // present are replaced by the single 5, while "+%2B" stays as written.
  const ContainerCase cases[] = {
      {R"(<div class="ajax-container"></div><div class="ajax-container" data-ajax-url="/a"></div>)",
       "ajax-container url not found", nullptr},
      {R"(<div class="ajax-container" data-ajax-url=""></div>)", nullptr, "/?roundid=5"},
      {R"(<div class="ajax-container" data-ajax-url="https://cdn.example/x/y?z=1#top"></div>)", nullptr,
       "/x/y?roundid=5&z=1"},
      {R"(<div class="ajax-container" data-ajax-url="/x?roundid=1&roundid=2&a=+%2B"></div>)", nullptr,
       "/x?a=+%2B&roundid=5"},
      {R"(<div class="ajax-container" data-ajax-url="/x/%zz"></div>)",
       "parse \"/x/%zz\": invalid URL escape \"%zz\"", nullptr},
  };
  for (const ContainerCase& c : cases) {
    match::League league;
    auto sources = match::SourcesFromPage(league, at(settings::portalHost, "/l"),
                                          html::Document::Parse(std::string(c.html) + round).value());
    if (c.error != nullptr) {
      ASSERT_FALSE(sources.ok()) << c.html;
      EXPECT_EQ(sources.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(sources.ok()) << sources.error().message;
    ASSERT_EQ(sources->size(), 1u) << c.html;
    EXPECT_EQ(url::TextForm(sources->front().URL), at(settings::portalHost, c.textForm));
  }
}

TEST(WeekSelector, KeepsTheWeeksFromTheThirtyFourthOf2020) {
  match::League league;
  auto sources = match::SourcesFromPage(league, at(settings::scoreSiteHost, "/football/ligue-1/"),
                                        fixture("score_weeks.html"));
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  const std::string base = at(settings::scoreSiteHost, "/football/ligue-1/");
  const std::string w34 = base + "2020-34/";
  // The year is weighed before the week: 2021-01 is kept although 1 is below 34. Repeated options
  // are not merged, so this URL is expected twice.
  const std::string w01 = base + "2021-01/";
  // Skipped: 2019-50, 2020-33, an option without value, an empty value, too few fields, a year alone.
  expectSources(*sources, {{w34.c_str(), "", 0}, {w01.c_str(), "", 0}, {w01.c_str(), "", 0}}, league);
  EXPECT_EQ((*sources)[1].URL.path, "/football/ligue-1/2021-01/");
  EXPECT_TRUE((*sources)[1].URL.rawQuery.empty());
}

TEST(WeekSelector, TakesTheFourthFieldOfTheValue) {
  struct Case {
    const char* value;
    bool kept;
  };
  // Cut at the slashes, "/a/b/2020-34" gives an empty field, a, b and 2020-34, so the week is the
  // fourth; "a/b/2021-01" has only three fields and is skipped without an error. Whatever follows
  // the week is ignored, as in 2021-1-x, and a leading plus sign is accepted.
  const Case cases[] = {
      {"/a/b/2020-34", true},  {"/a/b/2020-33", false},
      {"/a/b/2021-1-x", true}, {"a/b/c/2021-01", true},
      {"a/b/2021-01", false},  {"/a/b/+2021-01", true},
      {"/a/b/2025", false},    {"/a/b/2025/x", false},
      {"/a/b", false},         {"", false},
  };
  for (const Case& c : cases) {
    match::League league;
    auto sources = match::SourcesFromPage(
        league, at(settings::scoreSiteHost, "/l"),
        html::Document::Parse(std::string("<select class=fDate><option value=\"") + c.value + "\"></select>")
            .value());
    ASSERT_TRUE(sources.ok()) << c.value;
    EXPECT_EQ(sources->size(), c.kept ? 1u : 0u) << c.value;
  }
}

// A year or week that is no decimal number fails the whole page with the conversion's error, the
// options before it that read well included: the job records it on the league.
TEST(WeekSelector, AYearOrWeekThatIsNoNumberFailsThePage) {
  // A year alone is still converted: "semaine" fails, where 2025 in the test above is merely
  // skipped. "-5" splits into an empty year and 5, and "////" has an empty fourth field, so both
  // report ''. Spaces are not trimmed, as ' 2021' shows.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/20x1-01/", "error while converting '20x1' to int : invalid syntax"},
      {"/a/b/2021-x/", "error while converting 'x' to int : invalid syntax"},
      {"/a/b/x-1", "error while converting 'x' to int : invalid syntax"},
      {"/a/b/2021-/", "error while converting '' to int : invalid syntax"},
      {"/a/b/semaine/", "error while converting 'semaine' to int : invalid syntax"},
      {"/a/b/ 2021-01/", "error while converting ' 2021' to int : invalid syntax"},
      {"/a/b/-5/", "error while converting '' to int : invalid syntax"},
      {"////", "error while converting '' to int : invalid syntax"},
      {"/a/b/2021-99999999999999999999/",
       "error while converting '99999999999999999999' to int : value out of range"},
  };
  for (const auto& [value, message] : cases) {
    match::League league;
    // The valid option comes first, so that a reader returning what it had gathered so far would
    // be caught. HTML lets a new option tag close the one before it.
    const std::string page =
        std::string("<select class=fDate><option value=\"/a/b/2021-01/\"><option value=\"") + value +
        "\"></select>";
    const auto sources = match::SourcesFromPage(league, at(settings::scoreSiteHost, "/l"),
                                                html::Document::Parse(page).value());
    ASSERT_FALSE(sources.ok()) << value;
    EXPECT_EQ(sources.error().message, message) << value;
  }
}

TEST(SourcesFromPage, RefusesAnyOtherHost) {
  // The host is compared together with its port and letter case, so ":443" and capitals are
  // refused although they name the same server. The last variant has no host at all.
  const std::string variants[] = {
      std::string("https://") + settings::scoreSiteHost + ":443/football/",
      std::string("https://") + upper(settings::scoreSiteHost) + "/football/",
      std::string("https://www.example.org/football/"),
      std::string("/football/ligue-1/"),
  };
  for (const std::string& scheduleUrl : variants) {
    match::League league;
    auto sources = match::SourcesFromPage(league, scheduleUrl, fixture("score_weeks.html"));
    ASSERT_FALSE(sources.ok()) << scheduleUrl;
    EXPECT_EQ(sources.error().message, "unknown source url : " + scheduleUrl);
  }
}

TEST(SourcesFromPage, GivesTheParserErrorOfTheScheduleUrl) {
  match::League league;
  auto sources =
      match::SourcesFromPage(league, at(settings::scoreSiteHost, "/a b/%zz"), fixture("score_weeks.html"));
  ASSERT_FALSE(sources.ok());
  // The host is a known one, so the bad escape alone causes the error. The message quotes the URL
  // as given, with its space unescaped.
  EXPECT_EQ(sources.error().message,
            "parse \"" + at(settings::scoreSiteHost, "/a b/%zz") + "\": invalid URL escape \"%zz\"");
}

struct LabelCase {
  const char* label = nullptr;
  std::optional<std::int64_t> matchDay;
};

TEST(MatchDayOfLabel, FindsTheFirstNumberedJournee) {
  // A match is digits, "e", at least one space character and "Journée", in that letter case,
  // anywhere in the label. "1e 2e Journée" gives 2 because "1e" is not followed by the word.
  // Vertical tab and no-break space do not count as space. No match is a success holding nullopt.
  // The literal with the combining accent is cut in two because an "e" right after \x81 would be
  // read as another hex digit.
  const LabelCase cases[] = {
      {"2e Journée", 2},
      {"12e Journée", 12},
      {"12e  Journée", 12},
      {"12e\t\n\f\r Journée", 12},
      {"007e Journée", 7},
      {"Phase de groupes - 3e Journée", 3},
      {"Groupe A3e Journée", 3},
      {"1e 2e Journée", 2},
      {"2e Journées à rejouer", 2},
      {"4e Journée, 5e Journée", 4},
      {"13e\xC2\xA0Journée", std::nullopt},
      {"13e\vJournée", std::nullopt},
      {"1re Journée", std::nullopt},
      {"1ère Journée", std::nullopt},
      {"Journée 5", std::nullopt},
      {"2e journée", std::nullopt},
      {"2E Journée", std::nullopt},
      {"2eJournée", std::nullopt},
      {"2e Journe\xCC\x81"
       "e",
       std::nullopt},  // é written as e and a combining accent
      {"e Journée", std::nullopt},
      {"", std::nullopt},
  };
  for (const LabelCase& c : cases) {
    const auto matchDay = match::MatchDayOfLabel(c.label);
    ASSERT_TRUE(matchDay.ok()) << c.label;
    EXPECT_EQ(*matchDay, c.matchDay) << c.label;
  }
}

// A round whose match day does not fit 64 bits fails the whole page, as a week option does.
TEST(RoundsDropDown, AMatchDayTooLargeFailsThePage) {
  const auto label = match::MatchDayOfLabel("99999999999999999999e Journée");
  ASSERT_FALSE(label.ok());
  EXPECT_EQ(label.error().message,
            "error while converting '99999999999999999999' to int : value out of range");
  // The largest signed 64-bit value is still accepted, so only numbers beyond the type's range
  // fail.
  EXPECT_EQ(*match::MatchDayOfLabel("9223372036854775807e Journée"), INT64_MAX);

  match::League league;
  // The first round reads well and the second does not; the page must report the same error as the
  // label alone, not a list of one.
  const auto sources = match::SourcesFromPage(
      league, at(settings::portalHost, "/calendrier/"),
      html::Document::Parse(
          "<div class=ajax-container data-ajax-url='/ajax?roundid=0'></div>"
          "<div id=results-match-nav><div class=rounds-dropdown__round data-label='1e Journée' "
          "data-round-id=1></div><div class=rounds-dropdown__round "
          "data-label='99999999999999999999e Journée' data-round-id=2></div></div>")
          .value());
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error().message, label.error().message);
}

}  // namespace
