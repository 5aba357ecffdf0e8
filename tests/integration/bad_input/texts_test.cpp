// Texts that look like SQL, array literals or escapes, and very long texts, through both jobs:
// every stored field holds them as they were read, column by column.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using support::JobTest;

// Written into XML as they are, so without "&" and "<".
const std::vector<std::string> awkward = {
    "'); DROP TABLE mainapp_news; --", R"({"a","b"})", "\\", "NULL", "\"", "{}", "a\\\"b", "$1 $$ $2",
};

std::string joined() {
  std::string all;
  for (const std::string& a : awkward) {
    all += a + " ";
  }
  return all + "fin";
}

// An article page whose every part is one of the awkward texts.
std::string awkwardArticle() {
  return support::DailyArticle(joined(), awkward, joined(), awkward);
}

// The elements of an array column, one row each, in order.
std::vector<std::string> elements(support::PostgresServer& pg, const std::string& column,
                                  const std::string& where) {
  std::vector<std::string> out;
  for (const support::Row& r : pg.Query("SELECT e FROM mainapp_news, unnest(" + column +
                                        ") WITH ORDINALITY AS u(e, n) WHERE " + where + " ORDER BY n")) {
    out.push_back(r[0].value_or("<NULL>"));
  }
  return out;
}

class StoredVerbatim : public JobTest {};

TEST_F(StoredVerbatim, AwkwardTextsInEveryNewsColumn) {
  // The link carries what a URL may carry as it is; the second item is on a host without a
  // profile, so that the link also goes into the trace and the redirect.
  const std::string path = "/foot/it's;(a)--b,c$d*e!f.html";
  const std::string link = "http://" + support::dailyHost + path;
  const std::string elsewhere = "http://www.elsewhere.example/x');DROP%20TABLE%20mainapp_news;--";
  Web().Serve(support::dailyHost, path, support::Html(awkwardArticle()));
  Web().Serve("www.elsewhere.example", "/x');DROP%20TABLE%20mainapp_news;--", support::Html("<p>x</p>"));
  const std::string enclosure = "http://img.example/it's;\"q\".jpg";
  AddSource("flux", support::Rss({{joined(), link, joined(), awkward,
                                   "<enclosure url=\"http://img.example/it's;&quot;q&quot;.jpg\"/>"},
                                  {joined(), elsewhere, "", {}, ""}}));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(Count("SELECT count(*) FROM mainapp_news"), 2);
  auto rows = Pg().Query(
      "SELECT title, description, link, image, teaser, author, redirect, error, trace "
      "FROM mainapp_news ORDER BY id");
  EXPECT_EQ(rows[0], (support::Row{joined(), joined(), link, enclosure, joined(), joined(), std::nullopt,
                                   std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[1],
            (support::Row{joined(), std::nullopt, elsewhere, std::nullopt, std::nullopt, std::nullopt,
                          elsewhere, "unknown link host", "unknown link host : " + elsewhere}));
  const std::string first = "mainapp_news.id = (SELECT min(id) FROM mainapp_news)";
  EXPECT_EQ(elements(Pg(), "content", first), awkward);
  // The feed's categories first, split at every comma, then the page's links whose clean names
  // are new: only the whole "{"a","b"}" is.
  EXPECT_EQ(elements(Pg(), "tags", first),
            (std::vector<std::string>{awkward[0], "{\"a\"", "\"b\"}", "\\", "NULL", "\"", "{}", "a\\\"b",
                                      "$1 $$ $2", awkward[1]}));
  EXPECT_EQ(elements(Pg(), "clean_tags", first),
            (std::vector<std::string>{"----drop-table-mainapp-news----", "--a-", "-b--", "-", "null", "-",
                                      "--", "a--b", "-1-----2", "--a---b--"}));
  // Nothing ran as SQL: the table and its rows are all there.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_source"), 1);
}

TEST_F(StoredVerbatim, AwkwardTeamNamesInEveryTeamColumnAndTwiceOver) {
  const std::string home = "'); DROP TABLE mainapp_team; --";
  const std::string away = R"({"a","b"} \ NULL $1)";
  AddScoreLeague(71, "/foot/l/", {"/foot/l/2021-40/"});
  // HTML text needs no escape for these; the href's quotes are written as entities.
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html("<table id=\"livescore\"><tr><th>Samedi 09 Octobre 2021</th></tr><tr>"
                    "<td class=\"lm1\">15:00</td><td class=\"lm3\"><a href=\"/m/'x';--{a}&quot;b&quot;\\c\">"
                    "<span class=\"lm3_eq1\">" +
                    home + "</span> - <span class=\"lm3_eq2\">" + away + "*</span></a></td></tr></table>"));

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run, which finds the teams by their names");
    auto result = support::RunChecked({"schedule"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto teams = Pg().Query(
        "SELECT name, clean_name, short_name, long_name, names->>'www-scores-example', tags[1], "
        "clean_tags[1], "
        "array_length(tags, 1) FROM mainapp_team ORDER BY id");
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams[0], (support::Row{home, "----drop-table-mainapp-team----", "');", home, home, home,
                                      "----drop-table-mainapp-team----", "1"}));
    EXPECT_EQ(teams[1], (support::Row{away, "--a---b-----null--1", "{\"A", away, away, away,
                                      "--a---b-----null--1", "1"}));
    EXPECT_EQ(Scalar("SELECT count(*) || ' ' || base_url FROM mainapp_match GROUP BY base_url"),
              "1 http://" + support::scoreHost + "/m/%27x%27;--%7Ba%7D%22b%22%5Cc");
    bool logged = false;
    for (const std::string& line : support::LogMessages(result.err)) {
      logged = logged || line.find("(" + home + " - " + away + ")") != std::string::npos;
    }
    EXPECT_TRUE(logged) << result.err;
  }
}

// Letters that do not repeat in any way a compressor could use, from a fixed seed.
std::string unrepeating(std::size_t size, std::uint32_t seed) {
  std::string out;
  out.reserve(size);
  std::uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    out += static_cast<char>('a' + (x >> 24) % 26);
  }
  return out;
}

class LongTexts : public JobTest {};

TEST_F(LongTexts, AHundredKilobyteTitleDescriptionAndParagraphAreStoredWhole) {
  const std::string title = unrepeating(100 * 1024, 1);
  const std::string paragraph = unrepeating(100 * 1024, 2);
  const std::string tag = unrepeating(100 * 1024, 3);
  Web().Serve(support::dailyHost, "/long.html",
              support::Html(support::DailyArticle(paragraph, {paragraph, paragraph}, "Jean", {tag})));
  AddSource("flux", support::Rss({{title, "http://" + support::dailyHost + "/long.html", title, {tag}, ""}}));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query(
      "SELECT title, clean_title, description, teaser, content[2], tags[1], haystack "
      "FROM mainapp_news");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (support::Row{title, title, title, paragraph, paragraph, tag, title + "-" + tag}));
}

TEST_F(LongTexts, AHundredKilobyteTeamNameIsStoredWholeWhenTheIndexCanHoldIt) {
  // The clean name is in the unique index of teams. A long name that compresses well fits; one
  // that does not is refused by the server, and that upsert failure ends the job with its fatal
  // line, the matches of the pages before staying written.
  std::string longName;
  while (longName.size() < 100 * 1024) {
    longName += "Association Sportive de la Ville ";
  }
  longName.resize(100 * 1024);
  const std::string unindexable = unrepeating(100 * 1024, 4);
  AddScoreLeague(72, "/foot/l/", {"/foot/l/2021-40/", "/foot/l/2021-41/"});
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", longName, "Lille", "/m/1"}}}})));
  Web().Serve(support::scoreHost, "/foot/l/2021-41/",
              support::Html(
                  support::WeekPage({{"Samedi 16 Octobre 2021", {{"15:00", unindexable, "Nice", "/m/2"}}}})));

  auto result = support::RunChecked({"schedule"});
  EXPECT_EQ(result.exitCode, 1);
  const auto logged = support::LogMessages(result.err);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind("error while saving team home : ERROR: index row", 0), 0u) << logged.back();
  auto teams = Pg().Query("SELECT name, long_name, length(clean_name) FROM mainapp_team ORDER BY id");
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(teams[0], (support::Row{longName, longName, std::to_string(100 * 1024)}));
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match WHERE base_url LIKE '%/m/1'"), 1);
}

}  // namespace
