// contrib/grants.sql applied as an operator applies it (psql, stopping at the first error), and
// both jobs and the inspect command's status run as a role that holds only those privileges.
#include "integration/contrib/contrib_files.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

using contribtest::contrib;
const std::string role = "grants_only";
const std::string rolePassword = "role pass";

// How the league function is declared: the fixture schema's (text, bigint) or another width of
// the integer; the web application's schema declares it with an integer.
enum class Declaration { integer, bigint, both, none };

// The fixture schema's definition of the function, with the sport id of the given type.
std::string functionDefinition(const std::string& type) {
  const std::string schema = support::ReadFile(support::FixturePath("schema.sql"));
  const std::size_t from = schema.find("CREATE FUNCTION get_matching_league(");
  const std::size_t to = schema.find("$$;", from);
  EXPECT_NE(to, std::string::npos) << "no get_matching_league in the fixture schema";
  const std::string text = schema.substr(from, to + 3 - from);
  return std::regex_replace(text, std::regex(R"(sport bigint\))"), "sport " + type + ")") + "\n";
}

class Grants : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Pg().SuperuserQuery("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD '" +
                        rolePassword + "'");
    Declare(Declaration::integer);
  }
  void TearDown() override {
    Pg().ResetSchema();  // drops what the role was granted, so the role can go
    Pg().SuperuserQuery("DROP ROLE IF EXISTS " + role);
  }

  // Declares the function anew; nobody may run it but those granted it, as on a schema that
  // revokes functions from PUBLIC.
  void Declare(Declaration declaration) {
    Pg().Exec(
        "DROP FUNCTION IF EXISTS get_matching_league(text, bigint); "
        "DROP FUNCTION IF EXISTS get_matching_league(text, integer)");
    for (const auto& [type, declared] :
         {std::pair{"integer", declaration == Declaration::integer || declaration == Declaration::both},
          std::pair{"bigint", declaration == Declaration::bigint || declaration == Declaration::both}}) {
      if (declared) {
        Pg().Exec(functionDefinition(type));
        Pg().Exec(std::string("REVOKE EXECUTE ON FUNCTION get_matching_league(text, ") + type +
                  ") FROM PUBLIC");
      }
    }
  }

  // psql -v ON_ERROR_STOP=1 -f grants.sql as the owner of the tables, for the test's role.
  support::ProcessResult ApplyGrants() {
    const std::string sql = std::regex_replace(support::ReadFile((contrib / "grants.sql").string()),
                                               std::regex(R"(\bTO sportscrape\b)"), "TO " + role);
    const std::string file = testing::TempDir() + "grants-" + std::to_string(getpid()) + ".sql";
    std::ofstream(file) << sql;
    auto result = support::RunProcess(
        {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", Pg().Host(), "-p",
         std::to_string(Pg().Port()), "-U", Pg().User(), "-d", Pg().Database(), "-f", file},
        {{"PATH", "/usr/bin:/bin"}, {"PGPASSWORD", Pg().Password()}}, std::chrono::seconds(60));
    fs::remove(file);
    return result;
  }
  void ApplyGrantsOrFail() {
    auto result = ApplyGrants();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }

  std::map<std::string, std::string> RoleEnv() {
    return {{"POSTGRES_USERNAME", role}, {"POSTGRES_PASSWORD", rolePassword}};
  }
  support::ProcessResult RunAsRole(const std::string& job) {
    return support::RunSportscrape({job}, RoleEnv());
  }
};

TEST_F(Grants, FileAppliesWhateverTheWidthOfTheSportIdOrNothingAtAll) {
  struct Case {
    Declaration declaration;
    bool applies;
  };
  const Case cases[] = {
      {Declaration::integer, true},
      {Declaration::bigint, true},
      {Declaration::both, true},
      {Declaration::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.declaration));
    Pg().Exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + role);
    Declare(c.declaration);
    auto result = ApplyGrants();
    EXPECT_EQ(result.exitCode, c.applies ? 0 : 3) << result.out << result.err;
    EXPECT_EQ(Scalar("SELECT has_any_column_privilege('" + role + "', 'mainapp_sport', 'SELECT')"),
              c.applies ? "t" : "f");
    for (const std::string type : {"integer", "bigint"}) {
      const bool declared = Count(
                                "SELECT count(*) FROM pg_proc WHERE proname = 'get_matching_league' AND "
                                "proargtypes[1] = '" +
                                type + "'::regtype") == 1;
      if (declared) {
        EXPECT_EQ(Scalar("SELECT has_function_privilege('" + role + "', 'get_matching_league(text, " + type +
                         ")', 'EXECUTE')"),
                  "t")
            << type;
      }
    }
    if (!c.applies) {
      EXPECT_NE(result.err.find("no function get_matching_league(text, integer) to grant"), std::string::npos)
          << result.err;
    }
  }
}

TEST_F(Grants, NewsJobReadsAndWritesWithTheGrantsAlone) {
  ApplyGrantsOrFail();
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
  ApplyGrantsOrFail();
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

// The operator's readings of the catalogue, as the README writes them: the jobs' role, its
// environment file, over rows of each kind that they list.
TEST_F(Grants, InspectStatusAndCheckReadWithTheGrantsAlone) {
  ApplyGrantsOrFail();
  AddSource("daily", support::Rss({}));
  const std::string link = "http://" + support::dailyHost + "/football/checked.html";
  Pg().Exec(
      "UPDATE mainapp_league SET error = 'list sources error', trace = 'une trace' WHERE id = 7; "
      "INSERT INTO mainapp_news (title, clean_title, link, source_id, pub_date) "
      "SELECT 'Un titre', 'un-titre', '" +
      link + "', id, now() FROM mainapp_source");
  const std::string file = testing::TempDir() + "environment-" + std::to_string(getpid());
  {
    std::ofstream env(file);
    std::map<std::string, std::string> settings = Pg().Env();
    for (const auto& [name, value] : RoleEnv()) {
      settings[name] = value;
    }
    for (const auto& [name, value] : settings) {
      env << name << "='" << std::regex_replace(value, std::regex("'"), R"('"'"')") << "'\n";
    }
  }
  const std::map<std::string, std::string> bare = {{"PATH", "/usr/bin:/bin"}};
  auto status = support::RunProcess({SPORTSCRAPE_INSPECT_BINARY, "status", "--environment", file, "--json"},
                                    bare, std::chrono::seconds(60));
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("list sources error"), std::string::npos) << status.out;
  // The article is not served: the check fails on the page, after it found it in the catalogue.
  auto check = support::RunProcess({SPORTSCRAPE_INSPECT_BINARY, "check", "--environment", file, "--json"},
                                   bare, std::chrono::seconds(120));
  fs::remove(file);
  EXPECT_EQ((check.out + check.err).find("permission denied"), std::string::npos) << check.out << check.err;
  EXPECT_NE(check.out.find(link), std::string::npos) << check.out << check.err;
}

// Without the grants the same role is refused: the tests above show the grants, not the defaults.
TEST_F(Grants, WithoutTheGrantsTheRoleIsRefused) {
  ApplyGrantsOrFail();
  Pg().Exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + role);
  auto result = RunAsRole("news");
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("permission denied"), std::string::npos) << result.err;
}

}  // namespace
