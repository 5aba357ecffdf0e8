// Outside text reaches the database only as statement parameters: texts written to break out of
// a quoted literal, a dollar quote, an array or a JSON path are stored as they are, and nothing
// else in the database changes.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::JobTest;

// Each aimed at a way a statement could be put together from text. Written into XML and HTML as
// they are, so without "&" and "<".
const std::vector<std::string> payloads = {
    "x' OR '1'='1",
    "'; DELETE FROM mainapp_league; --",
    "\\'; UPDATE mainapp_sport SET name = 'pwned'; --",
    "$$; DROP TABLE mainapp_match; $$",
    "E'\\x27'); TRUNCATE mainapp_source; --",
    "\"}'::jsonb); DROP TABLE mainapp_team; --",
    "{a}'::text[]); --",
    "$1) OR ($2 IS NULL); --",
};

std::string all() {
  std::string out;
  for (const std::string& p : payloads) {
    out += p + " | ";
  }
  return out + "fin";
}

class InjectionAttempts : public JobTest {
 protected:
  // Everything that neither job writes, as one text, to compare before and after.
  std::string Untouched() {
    std::string out;
    for (const char* sql :
         {"SELECT string_agg(row_to_json(s)::text, ',' ORDER BY id) FROM mainapp_sport s",
          "SELECT string_agg(row_to_json(s)::text, ',' ORDER BY id) FROM mainapp_source s",
          "SELECT string_agg(row_to_json(l)::text, ',' ORDER BY id) FROM (SELECT id, sport_id, country_id, "
          "name, "
          "clean_name, schedule_url, rounds, groups FROM mainapp_league) l",
          "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
          "WHERE table_schema = current_schema()"}) {
      out += Scalar(sql) + "\n";
    }
    return out;
  }
};

TEST_F(InjectionAttempts, AreStoredAsTheyAreAndChangeNothingElse) {
  // News: every text that the feed and the article page give.
  Web().Serve(support::dailyHost, "/a.html",
              support::Html(support::DailyArticle(all(), payloads, all(), payloads)));
  AddSource("flux", support::Rss({{all(), "http://" + support::dailyHost + "/a.html", all(), payloads, ""}}));
  // Schedule: team names on both sides, in a league whose source name is in the catalogue too.
  AddScoreLeague(95, "/foot/l/", {"/foot/l/2021-40/"});
  std::vector<support::Fixture> fixtures;
  for (std::size_t i = 0; i + 1 < payloads.size(); i += 2) {
    fixtures.push_back({"15:00", payloads[i], payloads[i + 1], "/m/" + std::to_string(i)});
  }
  Web().Serve(support::scoreHost, "/foot/l/2021-40/",
              support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", fixtures}})));
  const std::string before = Untouched();

  auto news = support::RunChecked({"news"});
  ASSERT_EQ(news.exitCode, 0) << news.err;
  auto schedule = support::RunChecked({"schedule"});
  ASSERT_EQ(schedule.exitCode, 0) << schedule.err;

  EXPECT_EQ(Untouched(), before);
  auto row = Pg().Query(
      "SELECT title, description, teaser, author, array_length(content, 1), "
      "array_length(tags, 1) FROM mainapp_news");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (support::Row{all(), all(), all(), all(), std::to_string(payloads.size()),
                                  std::to_string(payloads.size())}));
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(payloads[i]);
    EXPECT_EQ(Scalar("SELECT content[" + std::to_string(i + 1) + "] FROM mainapp_news"), payloads[i]);
    EXPECT_EQ(Scalar("SELECT tags[" + std::to_string(i + 1) + "] FROM mainapp_news"), payloads[i]);
    // The team's row holds the name in each text column and under the site's key of names.
    auto team = Pg().Query(
        "SELECT name, long_name, names->>'www-scores-example', tags[1] FROM mainapp_team "
        "WHERE id = (SELECT id FROM mainapp_team ORDER BY id OFFSET " +
        std::to_string(i) + " LIMIT 1)");
    ASSERT_EQ(team.size(), 1u);
    EXPECT_EQ(team[0], (support::Row{payloads[i], payloads[i], payloads[i], payloads[i]}));
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), static_cast<int>(payloads.size() / 2));
}

}  // namespace
