/*
 * Runs postgres::ListSources, postgres::InsertNews and postgres::UpdateNews against a PostgreSQL
 * server. SetUp fills the sport, source and league tables; a test then builds an item tied to the
 * football source, passes it to the store, and compares the columns with what it sent. An insert
 * gives the item its Id, which the later update uses to find the row, so the tests insert before
 * they update. An insert sends the league held by the item, whereas an update lets the server
 * choose it from the haystack and the sport. Failures are checked down to the server's state code
 * and message text.
 */
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storetest {
namespace {

using Elements = std::vector<std::optional<std::string>>;

class NewsStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The rows are picked for the cases below: source 11 names a sport that does not exist, the
    // clean name ligue-1 is a prefix of ligue-1-feminine within one sport, and top-14 belongs to
    // the other sport.
    Db().Exec(
        "INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football'), (2, 'Rugby', "
        "'rugby');"
        "INSERT INTO mainapp_source (id, sport_id, name, clean_name, feed_url) VALUES "
        "(10, 1, 'Foot Actu', 'foot-actu', 'https://feeds.example/foot.xml'), "
        "(11, 99, 'Orphan', 'orphan', 'https://feeds.example/orphan.xml'), "
        "(12, 2, 'Rugby Actu', 'rugby-actu', 'https://feeds.example/rugby.xml');"
        "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name) VALUES "
        "(100, 1, 1, 'Ligue 1', 'ligue-1'), (101, 1, 1, 'Ligue 1 Féminine', 'ligue-1-feminine'), "
        "(102, 2, 1, 'Top 14', 'top-14');");
    // The source in memory carries its id and its sport's id but no names, so the writes have to
    // work from the ids.
    sport_ = std::make_shared<news::Sport>();
    sport_->Id = 1;
    source_.Id = 10;
    source_.Sport = sport_;
  }

  // The item points at the member source_ and must not outlive the test. Links have to differ
  // between items of one test, because the column is unique. The leading space in the title and
  // the leading hyphen in the clean title check that the store does not trim them.
  news::News Item(const std::string& link) {
    news::News n;
    n.Source = &source_;
    n.Title = " Le PSG gagne";
    n.CleanTitle = "-le-psg-gagne";
    n.Link = link;
    return n;
  }

  std::string Id(std::int64_t i) { return std::to_string(i); }

  std::shared_ptr<news::Sport> sport_;
  news::Source source_;
};

TEST_F(NewsStoreTest, ListsSourcesWithTheirSportOnly) {
  auto listed = postgres::ListSources();
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  ASSERT_EQ(listed->size(), 2U);  // the source of sport 99 has no sport row
  // The list is indexed by id so that the checks do not depend on the order of the rows. The raw
  // pointers stay valid as long as listed does.
  std::map<std::int64_t, const news::Source*> byId;
  for (const auto& s : *listed) {
    byId[s->Id] = s.get();
  }
  // These checks must stop the test: the subscript below would insert a null pointer for a missing
  // id, and the test would then dereference it.
  ASSERT_EQ(byId.count(10), 1U);
  ASSERT_EQ(byId.count(12), 1U);
  const news::Source& foot = *byId[10];
  EXPECT_EQ(foot.Name, "Foot Actu");
  EXPECT_EQ(foot.CleanName, "foot-actu");
  EXPECT_EQ(foot.FeedUrl, "https://feeds.example/foot.xml");
  ASSERT_NE(foot.Sport, nullptr);
  EXPECT_EQ(foot.Sport->Id, 1);
  EXPECT_EQ(foot.Sport->Name, "Football");
  EXPECT_EQ(foot.Sport->CleanName, "football");
  EXPECT_FALSE(foot.Error.has_value());
  EXPECT_EQ(byId[12]->Sport->Name, "Rugby");
}

// No rows is a success with an empty list, which a caller can tell apart from a failed query.
TEST_F(NewsStoreTest, EmptySourceTableGivesAnEmptyList) {
  Db().Exec("DELETE FROM mainapp_source");
  auto listed = postgres::ListSources();
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  EXPECT_TRUE(listed->empty());
}

// Source 10 is still readable, but one bad row makes the call return an error instead of a shorter
// list.
TEST_F(NewsStoreTest, NullInARequiredColumnFailsTheWholeListing) {
  Db().Exec("UPDATE mainapp_source SET feed_url = NULL WHERE id = 12");
  auto listed = postgres::ListSources();
  ASSERT_FALSE(listed.ok());
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The rest of the message has to name the column.
  EXPECT_EQ(listed.error().message.rfind("error while scanning row from postgres : ", 0), 0U);
  EXPECT_NE(listed.error().message.find("feed_url"), std::string::npos) << listed.error().message;
}

// The listing joins the sport table, so dropping that table makes the query itself fail. This
// gives a different prefix from a row that can't be read, followed by the server's text and state
// code.
TEST_F(NewsStoreTest, FailedQueryIsWrappedWithTheServerText) {
  Db().Exec("DROP TABLE mainapp_sport");
  auto listed = postgres::ListSources();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(
      listed.error().message,
      "error while querying postgres : ERROR: relation \"mainapp_sport\" does not exist (SQLSTATE 42P01)");
}

TEST_F(NewsStoreTest, InsertWritesNullForEveryAbsentValue) {
  news::News n = Item("https://www.sports-daily.example/a/1");
  ASSERT_TRUE(postgres::InsertNews(n).ok());
  ASSERT_GT(n.Id, 0);
  auto rows = Db().Query(
      "SELECT title, clean_title, link, source_id, pub_date, description, image, teaser, author, content, "
      "redirect, "
      "haystack, tags, clean_tags, error, trace, league_id, team_id FROM mainapp_news WHERE id = " +
      Id(n.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], " Le PSG gagne");
  EXPECT_EQ(rows[0][1], "-le-psg-gagne");
  EXPECT_EQ(rows[0][2], "https://www.sports-daily.example/a/1");
  EXPECT_EQ(rows[0][3], "10");
  // The query lists the four required columns first, so from index 4 on each column is optional.
  // The value in the message is dereferenced on failure alone, when it is present.
  for (std::size_t c = 4; c < rows[0].size(); ++c) {
    EXPECT_FALSE(rows[0][c].has_value()) << "column " << c << " holds " << *rows[0][c];
  }
}

TEST_F(NewsStoreTest, InsertStoresTextsListsAndTimeVerbatim) {
  news::News n = Item("https://www.sports-daily.example/a/2");
  n.Title = "";
  n.CleanTitle = "";
  n.Description = "Le \"grand\" soir";
  n.Author = "";
  // Each element would be misread in an array literal without quoting or escaping: a comma splits
  // it, braces nest, outer spaces are dropped, a bare NULL becomes a null element, and an empty
  // text disappears.
  n.Content =
      std::vector<std::string>{"a,b", "say \"hi\"", "back\\slash", "", "NULL", "{braces}", " spaced "};
  // A list that is present but empty, unlike the absent lists of the previous test.
  n.Tags = std::vector<std::string>{};
  n.CleanTags = std::vector<std::string>{"null"};
  n.LeagueId = 101;
  n.TeamId = 7;
  // The second number is in nanoseconds: 123456000 is 123456 microseconds, the finest step that
  // the column keeps, and is read back as .123456.
  n.PubDate = utils::DateTime{1700000000, 123456000, 3600, "CET"};
  ASSERT_TRUE(postgres::InsertNews(n).ok());

  EXPECT_EQ(ArrayColumn("mainapp_news", "content", n.Id), (Elements(n.Content->begin(), n.Content->end())));
  EXPECT_EQ(ArrayColumn("mainapp_news", "tags", n.Id), Elements{});
  EXPECT_EQ(ArrayColumn("mainapp_news", "clean_tags", n.Id), Elements{"null"});
  auto rows = Db().Query(
      "SELECT title, description, author, league_id, team_id, "
      "extract(epoch FROM pub_date)::numeric(20,6)::text FROM mainapp_news WHERE id = " +
      Id(n.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "");  // a required empty text stays an empty text
  EXPECT_EQ(rows[0][1], "Le \"grand\" soir");
  EXPECT_EQ(rows[0][2], "");  // present and empty is not NULL
  EXPECT_EQ(rows[0][3], "101");
  EXPECT_EQ(rows[0][4], "7");
  EXPECT_EQ(rows[0][5], "1700000000.123456");
}

// The link has a unique constraint and an insert does not turn into an update, so the second item
// fails with 23505, a unique violation. Unlike the listing's errors, the message is the server's
// text without a prefix.
TEST_F(NewsStoreTest, DuplicateLinkFailsWithTheServerErrorAndLeavesTheIdUnset) {
  news::News first = Item("https://www.sports-daily.example/a/3");
  ASSERT_TRUE(postgres::InsertNews(first).ok());
  news::News again = Item("https://www.sports-daily.example/a/3");
  utils::Status st = postgres::InsertNews(again);
  ASSERT_FALSE(st.ok());
  ASSERT_TRUE(st.error().server.has_value()) << st.error().message;
  EXPECT_EQ(st.error().server->sqlState, "23505");
  EXPECT_EQ(st.error().server->primaryMessage,
            "duplicate key value violates unique constraint \"mainapp_news_link_key\"");
  EXPECT_EQ(
      st.error().message,
      "ERROR: duplicate key value violates unique constraint \"mainapp_news_link_key\" (SQLSTATE 23505)");
  EXPECT_EQ(again.Id, 0);
  EXPECT_EQ(Value("SELECT count(*) FROM mainapp_news"), "1");
}

TEST_F(NewsStoreTest, UpdateWritesEveryColumnAndLetsTheServerPickTheLeague) {
  news::News n = Item("https://www.sports-daily.example/a/4");
  ASSERT_TRUE(postgres::InsertNews(n).ok());
  n.Title = "Nouveau titre";
  n.CleanTitle = "nouveau-titre";
  n.Link = "https://www.sports-daily.example/a/4?v=2";
  // The offset of minus five hours does not move the instant: the column still gives 1700000000.
  n.PubDate = utils::DateTime{1700000000, 0, -18000, ""};
  n.Teaser = "Le chapeau";
  n.Content = std::vector<std::string>{"Premier paragraphe.", "Second, avec \"guillemets\"."};
  n.Redirect = std::nullopt;
  // Both ligue-1 and ligue-1-feminine occur in this text, since one begins with the other. The
  // longer name wins, so league 101 is stored and not 100.
  n.Haystack = "nouveau-titre ligue-1-feminine football";
  n.Tags = std::vector<std::string>{"Ligue 1 Féminine"};
  n.CleanTags = std::vector<std::string>{"ligue-1-feminine"};
  n.Error = "no profile";
  n.Trace = "trace text";
  n.LeagueId = 100;  // never sent: the server decides
  auto updated = postgres::UpdateNews(n);
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  // The result is the number of rows that the update touched.
  EXPECT_EQ(*updated, 1);

  auto rows = Db().Query(
      "SELECT title, clean_title, link, extract(epoch FROM pub_date)::bigint::text, teaser, "
      "haystack, error, trace, league_id, team_id, source_id FROM mainapp_news WHERE id = " +
      Id(n.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "Nouveau titre");
  EXPECT_EQ(rows[0][1], "nouveau-titre");
  EXPECT_EQ(rows[0][2], "https://www.sports-daily.example/a/4?v=2");
  EXPECT_EQ(rows[0][3], "1700000000");
  EXPECT_EQ(rows[0][4], "Le chapeau");
  EXPECT_EQ(rows[0][5], "nouveau-titre ligue-1-feminine football");
  EXPECT_EQ(rows[0][6], "no profile");
  EXPECT_EQ(rows[0][7], "trace text");
  EXPECT_EQ(rows[0][8], "101");  // the longer league name of the item's sport
  EXPECT_FALSE(rows[0][9].has_value());
  EXPECT_EQ(rows[0][10], "10");
  EXPECT_EQ(ArrayColumn("mainapp_news", "content", n.Id), (Elements(n.Content->begin(), n.Content->end())));
}

// The haystack is matched against the leagues of the source's sport, and the choice is made anew
// on each update.
TEST_F(NewsStoreTest, LeagueMatchingUsesTheSourceSportAndANullHaystackClearsTheLeague) {
  news::News n = Item("https://www.sports-daily.example/a/5");
  ASSERT_TRUE(postgres::InsertNews(n).ok());
  // "top-14" is a rugby league; the source's sport is football.
  n.Haystack = "top-14 ligue-1";
  ASSERT_EQ(*postgres::UpdateNews(n), 1);
  EXPECT_EQ(Value("SELECT league_id FROM mainapp_news WHERE id = " + Id(n.Id)), "100");

  // The row holds league 100 at this point, so the NULL read below shows that the update cleared
  // it and did not merely leave it alone.
  n.Haystack = std::nullopt;
  ASSERT_EQ(*postgres::UpdateNews(n), 1);
  auto rows = Db().Query("SELECT haystack, league_id FROM mainapp_news WHERE id = " + Id(n.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_FALSE(rows[0][0].has_value());
  EXPECT_FALSE(rows[0][1].has_value());
}

// Every field holds a value of its own, so that two parameters sent in each other's place show in
// the columns, after the insert and again after the update with their own parameter order.
TEST_F(NewsStoreTest, InsertAndUpdateWriteEachFieldToItsOwnColumn) {
  // The column names also build the values: each field is set to the mark followed by its column's
  // name, so the loops below can work out what to expect, such as "inserted teaser" in teaser.
  const std::vector<std::string> textColumns = {"title",    "clean_title", "link",   "description",
                                                "image",    "teaser",      "author", "redirect",
                                                "haystack", "error",       "trace"};
  const std::vector<std::string> listColumns = {"content", "tags", "clean_tags"};
  news::Source rugby;
  rugby.Id = 12;
  rugby.Sport = std::make_shared<news::Sport>(news::Sport{2, "Rugby", "rugby"});
  // The empty link is replaced in the first pass, before anything is sent.
  news::News n = Item("");
  // The insert has to come first, because it sets the Id by which the second pass updates the same
  // row. The mark changes between passes, so a column that the update skipped would still show the
  // inserted text.
  for (const bool inserting : {true, false}) {
    const std::string mark = inserting ? "inserted " : "updated ";
    SCOPED_TRACE(mark);
    n.Title = mark + "title";
    n.CleanTitle = mark + "clean_title";
    n.Link = mark + "link";
    n.PubDate = utils::DateTime{inserting ? 1600000000 : 1700000000, 0, 0, ""};
    n.Description = mark + "description";
    n.Image = mark + "image";
    n.Teaser = mark + "teaser";
    n.Author = mark + "author";
    n.Redirect = mark + "redirect";
    n.Haystack = mark + "haystack";
    n.Error = mark + "error";
    n.Trace = mark + "trace";
    n.Content = std::vector<std::string>{mark + "content"};
    n.Tags = std::vector<std::string>{mark + "tags"};
    n.CleanTags = std::vector<std::string>{mark + "clean_tags"};
    if (inserting) {
      n.LeagueId = 101;
      n.TeamId = 7;
      ASSERT_TRUE(postgres::InsertNews(n).ok());
    } else {
      // Source and team change too, from 10 to 12 and from 7 to 8, so that the update has to write
      // both. The local rugby source outlives the calls that use it.
      n.Source = &rugby;
      n.TeamId = 8;
      auto updated = postgres::UpdateNews(n);
      ASSERT_TRUE(updated.ok()) << updated.error().message;
      ASSERT_EQ(*updated, 1);
    }
    for (const std::string& column : textColumns) {
      EXPECT_EQ(Value("SELECT " + column + " FROM mainapp_news WHERE id = " + Id(n.Id)), mark + column);
    }
    for (const std::string& column : listColumns) {
      EXPECT_EQ(ArrayColumn("mainapp_news", column, n.Id), Elements{mark + column}) << column;
    }
    EXPECT_EQ(
        Value("SELECT extract(epoch FROM pub_date)::bigint::text FROM mainapp_news WHERE id = " + Id(n.Id)),
        std::to_string(n.PubDate->unixSeconds));
    EXPECT_EQ(Value("SELECT source_id FROM mainapp_news WHERE id = " + Id(n.Id)), Id(n.Source->Id));
    EXPECT_EQ(Value("SELECT team_id FROM mainapp_news WHERE id = " + Id(n.Id)), Id(*n.TeamId));
    if (inserting) {
      // The update leaves the league to the server (another test shows its choice).
      EXPECT_EQ(Value("SELECT league_id FROM mainapp_news WHERE id = " + Id(n.Id)), "101");
    }
  }
}

// An unknown Id is not an error. A caller that needs the row to exist has to look at the count,
// which is 0.
TEST_F(NewsStoreTest, UpdateOfAMissingRowAffectsNothing) {
  news::News n = Item("https://www.sports-daily.example/a/6");
  n.Id = 424242;
  auto updated = postgres::UpdateNews(n);
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  EXPECT_EQ(*updated, 0);
}

// The unique link also holds for updates: moving b to a's link violates it, and the error carries
// the same state as a duplicate insert.
TEST_F(NewsStoreTest, UpdateToALinkAlreadyStoredGivesTheServerError) {
  news::News a = Item("https://www.sports-daily.example/a/7");
  news::News b = Item("https://www.sports-daily.example/a/8");
  ASSERT_TRUE(postgres::InsertNews(a).ok());
  ASSERT_TRUE(postgres::InsertNews(b).ok());
  b.Link = a.Link;
  auto updated = postgres::UpdateNews(b);
  ASSERT_FALSE(updated.ok());
  ASSERT_TRUE(updated.error().server.has_value());
  EXPECT_EQ(updated.error().server->sqlState, "23505");
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

// Bytes that PostgreSQL would refuse (invalid UTF-8) or cut at (NUL) are repaired before they are
// sent, wherever they came from, so that a stray byte never turns into a refused statement.
TEST_F(NewsStoreTest, InvalidUtf8AndNulBytesAreStoredRepaired) {
  // The byte E9 would begin a three-byte sequence in UTF-8, but the text ends there, so it becomes
  // a single U+FFFD.
  news::News n = Item("https://www.sports-daily.example/caf\xE9");
  // The length of 10 is given because the text contains a NUL, at which a plain C string would
  // end. The NUL is removed without a replacement, so "cr" and "me" join to "crme".
  n.Title = std::string("Caf\xE9 cr\0me", 10);
  // Neither byte forms a character with the other, so each gets its own replacement.
  n.Trace = "redirect to unsupported scheme ftp://x/\xE9\xFF";
  // List elements are repaired one by one, and the valid "ok" is unchanged. In the array text the
  // second element is quoted because of its space.
  n.Tags = std::vector<std::string>{"ok", "bad \xC3"};
  ASSERT_TRUE(postgres::InsertNews(n).ok());
  auto rows = Db().Query("SELECT link, title, trace, tags FROM mainapp_news WHERE id = " + Id(n.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "https://www.sports-daily.example/caf\uFFFD");
  EXPECT_EQ(rows[0][1], "Caf\uFFFD crme");
  EXPECT_EQ(rows[0][2], "redirect to unsupported scheme ftp://x/\uFFFD\uFFFD");
  EXPECT_EQ(rows[0][3], "{ok,\"bad \uFFFD\"}");
}

// PostgreSQL has no year 0: a time of astronomical year 0 is stored as 1 BC, not refused.
TEST_F(NewsStoreTest, TimesBeforeTheFirstYearAreStored) {
  news::News n = Item("https://www.sports-daily.example/ancient");
  utils::DateTime t;
  // Year 0 in astronomical counting is the year before year 1, which PostgreSQL writes as 0001 BC.
  t.unixSeconds = utils::FromCivil({0, 7, 10, 18, 54, 21}, 0);
  n.PubDate = t;
  ASSERT_TRUE(postgres::InsertNews(n).ok());
  // The time is converted to UTC before formatting, so the session's time zone can't shift the
  // hour.
  EXPECT_EQ(Value("SELECT to_char(pub_date AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS BC') FROM mainapp_news "
                  "WHERE id = " +
                  Id(n.Id)),
            "0001-07-10 18:54:21 BC");
}

}  // namespace
}  // namespace storetest
