// Pages read as the HTML standard reads them, through both jobs: characters that are valid stay
// as they are, each invalid byte is one U+FFFD, a byte-order mark is no text, the doctype decides
// the tree, and raw text and a page cut inside a script's end tag keep their text.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using support::JobTest;

const std::string fffd = "\xEF\xBF\xBD";
const std::string nextLine = "\xC2\x85";  // U+0085, a white-space character
const std::string lineTab = "\x0B";       // U+000B, one too

class StandardReading : public JobTest {};

TEST_F(StandardReading, ControlCharactersOfAWeekPageAreWhiteSpaceOrStayInTheNames) {
  AddScoreLeague(81, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021" + nextLine,
                                        {{"20:00" + nextLine, "Lens" + nextLine, "L\xC2\x92OM", "/m/1"},
                                         {lineTab + "18:30", "Ly\xE2\x80on", "Nice" + lineTab, "/m/2"}}}})));

  auto result = support::RunChecked({"schedule"}, {{"TZ", "UTC"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Scalar("SELECT coalesce(error, 'none') FROM mainapp_league WHERE id = 81"), "none");
  auto matches = Pg().Query(
      "SELECT to_char(start_date AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI'), h.name, h.clean_name, a.name, "
      "a.clean_name FROM mainapp_match m JOIN mainapp_team h ON h.id = m.team_home_id "
      "JOIN mainapp_team a ON a.id = m.team_away_id ORDER BY m.id");
  // U+0085 and U+000B are trimmed like any white space; U+0092 is kept, one "-" in the clean
  // name; the sequence cut after two bytes is two U+FFFD, two "-".
  ASSERT_EQ(matches.size(), 2u) << result.err;
  EXPECT_EQ(matches[0], (support::Row{"2021-10-09 20:00", "Lens", "lens", "L\xC2\x92OM", "l-om"}));
  EXPECT_EQ(matches[1],
            (support::Row{"2021-10-09 18:30", "Ly" + fffd + fffd + "on", "ly--on", "Nice", "nice"}));
}

TEST_F(StandardReading, AControlCharacterInTheRoundsAddressFailsThatLeague) {
  Web().Serve(
      support::portalHost, "/foot/l1/calendrier/",
      support::Html("<html><body><div class=\"ajax-container\" data-ajax-url=\"/ajax\x01/rounds?x=1\">"
                    "</div><div id=\"results-match-nav\"><div class=\"rounds-dropdown__round\" "
                    "data-label=\"1e Journ\xC3\xA9"
                    "e\" data-round-id=\"11\"></div></div></body></html>"));
  AddLeague(82, "http://" + support::portalHost + "/foot/l1/calendrier/");
  AddScoreLeague(83, "/foot/ok/", {"/foot/ok/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/ok/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m"}}}})));

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto league = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 82");
  ASSERT_EQ(league.size(), 1u);
  EXPECT_EQ(league[0], (support::Row{"list sources error",
                                     "parse \"/ajax\\x01/rounds?x=1\": invalid control character in URL"}));
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
}

struct ArticleCase {
  std::string name;  // the page's path is "/<name>.html"
  std::string page;
  std::string content;  // the stored paragraphs
};

std::string paragraphs(const std::string& doctype, const std::string& body) {
  return doctype + "<html><head><title>Article</title></head><body>" + body;
}

const std::string tableInParagraph =
    "<p class=\"Paragraph__content\">Avant <table><tr><td>1-0</td></tr></table> apr\xC3\xA8s</p>";
const std::string quirky = "{\"Avant 1-0 apr\xC3\xA8s\"}";

TEST_F(StandardReading, ArticlePagesGiveTheParagraphsThatBrowsersShow) {
  const std::vector<ArticleCase> cases = {
      // Behind a byte-order mark the doctype counts: classes keep their case.
      {"bom",
       paragraphs("\xEF\xBB\xBF<!DOCTYPE html>",
                  "<p class=\"paragraph__content\">minuscule</p><p class=\"Paragraph__content\">exacte</p>"),
       "{exacte}"},
      {"html401",
       paragraphs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", tableInParagraph),
       quirky},
      {"html32", paragraphs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", tableInParagraph),
       quirky},
      {"html401-system",
       paragraphs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                  "\"http://www.w3.org/TR/html4/loose.dtd\">",
                  tableInParagraph),
       "{Avant}"},
      {"html5", paragraphs("<!DOCTYPE html>", tableInParagraph), "{Avant}"},
      // The body ends inside the script's end tag: the script's text stays.
      {"cut-script",
       paragraphs("<!DOCTYPE html>", "<p class=\"Paragraph__content\">Score<script><!-- var a = 1;</script "),
       "{\"Score<!-- var a = 1;\"}"},
      // Raw text keeps its references, also after an end tag of another element.
      {"raw-text",
       paragraphs("<!DOCTYPE html>",
                  "<p class=\"Paragraph__content\">Lens &amp; Lille<iframe>a &amp; b</x>"
                  "</iframe></p>"),
       "{\"Lens & Lillea &amp; b</x>\"}"},
  };
  std::vector<support::FeedItem> items;
  for (const ArticleCase& c : cases) {
    const std::string path = "/" + c.name + ".html";
    Web().Serve(support::dailyHost, path, support::Html(c.page));
    items.push_back({c.name, "http://" + support::dailyHost + path, "", {}, ""});
  }
  AddSource("flux", support::Rss(items));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::map<std::string, std::string> stored;
  for (const support::Row& row : Pg().Query("SELECT title, content FROM mainapp_news")) {
    stored[row[0].value_or("")] = row[1].value_or("<NULL>");
  }
  for (const ArticleCase& c : cases) {
    EXPECT_EQ(stored[c.name], c.content) << c.name;
  }
}

}  // namespace
