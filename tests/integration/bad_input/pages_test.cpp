// Broken article and schedule pages through the whole jobs: invalid bytes and NULs reach the
// database repaired, and the selectors' elements in odd places give what the profiles say.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::JobTest;

const std::string fffd = "\xEF\xBF\xBD";
// A stray byte, a cut sequence, an overlong form, a surrogate and a NUL.
const std::string bad = std::string(
    "a\xFF"
    "b\xC3 c\xC0\xAF"
    "d\xED\xA0\x80"
    "e\0f",
    15);

class BadPages : public JobTest {
 protected:
  // One item on the sports daily whose page is `html`; gives the stored row's columns.
  support::Row NewsFrom(const std::string& html, const std::string& columns, int* exitCode = nullptr) {
    Web().Serve(support::dailyHost, "/page.html", support::Html(html));
    AddSource("flux", support::Rss({{"Titre", "http://" + support::dailyHost + "/page.html", "", {}, ""}}));
    auto result = support::RunChecked({"news"});
    if (exitCode != nullptr) {
      *exitCode = result.exitCode;
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    auto rows = Pg().Query("SELECT " + columns + " FROM mainapp_news");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? support::Row{} : rows[0];
  }
};

TEST_F(BadPages, InvalidBytesAndNulsOfAnArticleAreStoredRepaired) {
  const support::Row row = NewsFrom(support::DailyArticle(bad, {bad, "<b>" + bad + "</b>"}, bad, {bad}),
                                    "teaser, content, author, tags");
  // What the HTML parser gives: each invalid sequence one U+FFFD, as browsers do, and the NUL of
  // body text dropped.
  const std::string repaired = "a" + fffd + "b" + fffd + " c" + fffd + fffd + "d" + fffd + fffd + fffd + "ef";
  EXPECT_EQ(row, (support::Row{repaired, "{\"" + repaired + "\",\"" + repaired + "\"}", repaired,
                               "{\"" + repaired + "\"}"}));
}

TEST_F(BadPages, InvalidBytesAndNulsOfTeamNamesAndLinksAreStoredRepaired) {
  AddScoreLeague(51, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/l/2021-40/",
              support::Html(support::WeekPage(
                  {{"Samedi 09 Octobre 2021", {{"15:00", "H" + bad, "A" + bad + "*", "/m/" + bad}}}})));
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string repaired = "a" + fffd + "b" + fffd + " c" + fffd + fffd + "d" + fffd + fffd + fffd + "ef";
  auto teams = Pg().Query(
      "SELECT name, clean_name, short_name, long_name, names->>'www-scores-example', tags "
      "FROM mainapp_team ORDER BY id");
  ASSERT_EQ(teams.size(), 2u);
  const std::string home = "H" + repaired;
  EXPECT_EQ(teams[0], (support::Row{home, "ha-b--c--d---ef", "HA" + fffd, home, home, "{\"" + home + "\"}"}));
  EXPECT_EQ(teams[1][0], "A" + repaired);
  // In an attribute the NUL is a U+FFFD too; the path escapes every byte outside its safe set.
  EXPECT_EQ(Scalar("SELECT base_url FROM mainapp_match"),
            "http://" + support::scoreHost +
                "/m/a%EF%BF%BDb%EF%BF%BD%20c%EF%BF%BD%EF%BF%BDd%EF%BF%BD%EF%BF%BD%EF%BF%BDe%EF%BF%BDf");
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team WHERE name LIKE '%' || chr(65533) || '%'"), 2);
}

TEST_F(BadPages, NestedAndEmptyMatchesGiveWhatTheProfileReads) {
  // A paragraph inside a paragraph (both match, the outer one holding the inner text), empty
  // paragraphs, an empty teaser element, two author elements and a tag link inside a tag link.
  const std::string page =
      "<!DOCTYPE html><html><body><article>"
      "<h2 class=\"Article__chapo\"></h2><h2 class=\"Article__chapo\">  </h2>"
      "<span class=\"Author__name\">Jean</span><span class=\"Author__name\"> et Paul </span>"
      "<div class=\"Paragraph__content\">Dehors <div class=\"Paragraph__content\">dedans</div></div>"
      "<p class=\"Paragraph__content\"></p><p class=\"Paragraph__content\">   </p>"
      "<nav class=\"RelatedLinks\"><a class=\"RelatedLinks__link\">PSG<span><a class=\"RelatedLinks__link\">"
      "OM</a></span></a><a class=\"RelatedLinks__link\"></a></nav>"
      "<div class=\"RelatedLinks\"><div class=\"RelatedLinks\"><a "
      "class=\"RelatedLinks__link\">psg</a></div></div>"
      "</article></body></html>";
  const support::Row row = NewsFrom(page, "teaser, author, content, redirect, tags, clean_tags");
  EXPECT_EQ(row, (support::Row{"", "Jean et Paul", R"({"Dehors dedans",dedans,"",""})", std::nullopt,
                               R"({PSG,OM,""})", R"({psg,om,""})"}));
}

TEST_F(BadPages, OddRowsOfTheFixtureTableAreReadByTheRowRules) {
  // A table nested in a cell of another #livescore table (each row read once, in document order),
  // a date in a th inside a td, a fixture with two links (the first one counts), and a fixture
  // whose team cells are empty.
  const std::string page =
      "<!DOCTYPE html><html><body><table id=\"livescore\">"
      "<tr><td><b><th>Samedi 09 Octobre 2021</th></b></td></tr>"
      "<tr><td class=\"lm1\">15:00</td><td class=\"lm3\"><a href=\"/first\"><span "
      "class=\"lm3_eq1\">Lens</span>"
      "</a><a href=\"/second\"><span class=\"lm3_eq2\">Lille</span></a></td></tr>"
      "<tr><td><table id=\"livescore\"><tr><td class=\"lm1\">18:00</td><td class=\"lm3\"><a href=\"/inner\">"
      "<span class=\"lm3_eq1\">Nice</span><span "
      "class=\"lm3_eq2\">Brest</span></a></td></tr></table></td></tr>"
      "<tr><td class=\"lm1\">20:00</td><td class=\"lm3\"><a href=\"/empty\"><span class=\"lm3_eq1\"></span>"
      "<span class=\"lm3_eq2\"> </span></a></td></tr>"
      "</table></body></html>";
  AddScoreLeague(52, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/l/2021-40/", support::Html(page));
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string site = "http://" + support::scoreHost;
  auto matches = Pg().Query(
      "SELECT base_url, h.name, a.name, to_char(start_date AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') "
      "FROM mainapp_match m JOIN mainapp_team h ON h.id = m.team_home_id "
      "JOIN mainapp_team a ON a.id = m.team_away_id ORDER BY m.id");
  // The kick-offs are read at UTC+0 or UTC+2, as the host's zone has CEST or not: only the date
  // and the minutes are compared.
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0][0], site + "/first");
  EXPECT_EQ(matches[0][1], "Lens");
  EXPECT_EQ(matches[0][2], "Lille");
  EXPECT_EQ(matches[1][0], site + "/inner");
  EXPECT_EQ(matches[1][1], "Nice");
  EXPECT_EQ(matches[1][2], "Brest");
  // Empty team cells give no match: no team is made with an empty name.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team WHERE btrim(name) = ''"), 0);
  for (const support::Row& m : matches) {
    ASSERT_TRUE(m[3].has_value());
    EXPECT_EQ(m[3]->substr(0, 8), "2021-10-");
    EXPECT_EQ(m[3]->substr(13), ":00");
  }
  // The outer row that holds the inner table is a fixture row too, with the inner row's cells:
  // the same match twice, written once, logged twice.
  int logged = 0;
  int leftOut = 0;
  for (const std::string& line : support::LogMessages(result.err)) {
    logged += line.rfind("New match #", 0) == 0 ? 1 : 0;
    leftOut +=
        line.rfind("[-] fixture row left out of league source " + site + "/foot/l/2021-40/ : ", 0) == 0;
  }
  EXPECT_EQ(logged, 3);
  EXPECT_EQ(leftOut, 1);
}

}  // namespace
