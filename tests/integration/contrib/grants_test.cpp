// Both jobs run as a role that holds only the privileges of contrib/grants.sql.
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path contrib = fs::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path() / "contrib";
const std::string role = "grants_only";
const std::string rolePassword = "role pass";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Grants : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Pg().SuperuserQuery("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD '" +
                        rolePassword + "'");
    // The owner of the tables grants, as on the web application's database.
    Pg().Exec(replaceAll(support::ReadFile((contrib / "grants.sql").string()), " TO sportscrape;",
                         " TO " + role + ";"));
  }
  void TearDown() override {
    Pg().ResetSchema();  // drops what the role was granted, so the role can go
    Pg().SuperuserQuery("DROP ROLE IF EXISTS " + role);
  }
  support::ProcessResult RunAsRole(const std::string& job) {
    return support::RunSportscrape({job}, {{"POSTGRES_USERNAME", role}, {"POSTGRES_PASSWORD", rolePassword}});
  }
};

TEST_F(Grants, NewsJobReadsAndWritesWithTheGrantsAlone) {
  const std::string link = "http://" + support::dailyHost + "/football/granted.html";
  AddSource("daily", support::Rss({{"Ligue 1 : un titre", link, "Le résumé", {"Ligue 1"}, ""}}));
  Web().Serve(
      support::dailyHost, "/football/granted.html",
      support::Html(support::DailyArticle("Le chapeau", {"Un paragraphe."}, "Une autrice", {"Ligue 1"})));
  for (int run = 1; run <= 2; ++run) {  // the second run stops at the stored item
    auto result = RunAsRole("news");
    EXPECT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.err;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser = 'Le chapeau' AND league_id = 7"), 1);
}

TEST_F(Grants, ScheduleJobReadsAndWritesWithTheGrantsAlone) {
  AddScoreLeague(41, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Nice", "Brest", "/m/1"}}}})));
  for (int run = 1; run <= 2; ++run) {  // the second run updates the stored match and teams
    auto result = RunAsRole("schedule");
    EXPECT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.err;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team"), 2);
  EXPECT_EQ(Scalar("SELECT error IS NULL FROM mainapp_league WHERE id = 41"), "t");
}

// Without the grants the same role is refused: the test above shows the grants, not the defaults.
TEST_F(Grants, WithoutTheGrantsTheRoleIsRefused) {
  Pg().Exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + role);
  auto result = RunAsRole("news");
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("permission denied"), std::string::npos) << result.err;
}

}  // namespace
