// Outside text in a log line cannot start a line of its own: a feed link or a team name that
// holds a line break is written with the break escaped, so that nobody can forge a line of the
// log, while the database keeps the text as it was read.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::JobTest;

// What a forged line would look like, after a character reference for a line feed.
const std::string forged = "2026/01/01 00:00:00 error while saving match : forged";

class ForgedLines : public JobTest {};

TEST_F(ForgedLines, InATeamNameAreEscapedInTheNewMatchLine) {
  AddScoreLeague(97, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage(
          {{"Samedi 09 Octobre 2021", {{"15:00", "Lens&#10;" + forged, "Lille&#13;&#27;[2K", "/m/1"}}}})));
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // LogMessages fails the test on any line without its date and time.
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1].substr(logged[1].find('(')), "(Lens\\n" + forged + " - Lille\\r\\x1b[2K)");
  EXPECT_EQ(Scalar("SELECT name FROM mainapp_team ORDER BY id LIMIT 1"), "Lens\n" + forged);
}

TEST_F(ForgedLines, InAFeedLinkAreEscapedInTheAddingLine) {
  const std::string link = "http://" + support::dailyHost + "/a.html";
  AddSource("flux", support::Rss({{"Titre", link + "&#10;" + forged, "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  // Such a link does not parse, which fails the item; both its lines are escaped.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[1], "Adding news " + link + "\\n" + forged);
  EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(link + "\\n" + forged), 0), 0u) << logged[2];
  EXPECT_EQ(Scalar("SELECT link FROM mainapp_news"), link + "\n" + forged);
}

}  // namespace
