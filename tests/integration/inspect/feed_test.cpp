// sportscrape-inspect feed: the records that the news job makes from one feed.
#include "feed/feed.hpp"

#include "news/list_news.hpp"
#include "news/records.hpp"
#include "run_inspect.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"
#include "utils/datetime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using inspecttest::OrNull;
using nlohmann::json;

// The records that the job's own mapping makes of these feed bytes, in the command's JSON shape,
// the date as an instant.
json recordsOf(const std::string& bytes) {
  // The expectation records a failed parse without ending the function, since a fatal assertion is
  // not allowed in one that returns a value. The loop below then falls back to an empty vector, so
  // the error result is not dereferenced.
  auto items = feed::Parse(bytes);
  EXPECT_TRUE(items.ok());
  news::Source source;
  // Starts as an array so that a feed without records gives [] and not null, which would compare
  // unequal to the command's empty list.
  json out = json::array();
  for (const news::News& n : news::NewsFromItems(source, items.ok() ? *items : std::vector<feed::Item>())) {
    // A braced list of pairs that each begin with a string becomes a JSON object, so this adds one
    // object per record. Absent fields are written as null, not left out, because the comparison
    // also covers the keys.
    out.push_back({{"title", n.Title},
                   {"cleanTitle", n.CleanTitle},
                   {"link", n.Link},
                   {"published", n.PubDate ? json(n.PubDate->unixSeconds) : json(nullptr)},
                   {"description", OrNull(n.Description)},
                   {"image", OrNull(n.Image)},
                   {"author", OrNull(n.Author)},
                   {"tags", OrNull(n.Tags)},
                   {"cleanTags", OrNull(n.CleanTags)}});
  }
  return out;
}

// "2024-09-07T21:00:00+02:00" to its instant.
json instantOf(const json& iso) {
  // An undated record stays null and so matches the null that recordsOf writes for a missing
  // PubDate.
  if (iso.is_null()) {
    return nullptr;
  }
  const std::string t = iso;
  // The fields are cut at fixed positions: year at 0, month at 5, day at 8, hour at 11, minute at
  // 14, second at 17. The text must therefore have whole seconds, with the offset starting at
  // position 19.
  const utils::CivilTime civil{std::stoll(t.substr(0, 4)), std::stoi(t.substr(5, 2)),
                               std::stoi(t.substr(8, 2)),  std::stoi(t.substr(11, 2)),
                               std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2))};
  const int sign = t[19] == '-' ? -1 : 1;
  // The sign covers hours and minutes alike: "+02:00" gives 7200 and "-05:30" gives -19800. With
  // 7200, 21:00 on 2024-09-07 becomes 19:00 UTC, the instant 1725735600.
  const int offset = sign * (std::stoi(t.substr(20, 2)) * 3600 + std::stoi(t.substr(23, 2)) * 60);
  return utils::FromCivil(civil, offset);
}

// Works on a copy in which only the dates are replaced, so the caller can still compare the
// report's own date texts. Comparing instants leaves the offset in which the command prints a date
// out of the match.
json comparable(const json& report) {
  json out = report["records"];
  for (json& r : out) {
    r["published"] = instantOf(r["published"]);
  }
  return out;
}

class FeedTest : public inspecttest::InspectTest {
 protected:
  // Unlike Serve of the base class, this registers the body under the direct host, the address for
  // requests that do not pass the proxy, and it sets the Content-Type too. The path must begin
  // with a slash, as it is joined straight to the host.
  std::string ServeFeed(const std::string& path, const std::string& body, const std::string& type) {
    support::HttpResponse response;
    response.headers = {{"Content-Type", type}};
    response.body = body;
    Web().Serve(Web().DirectHost(), path, std::move(response));
    return "http://" + Web().DirectHost() + path;
  }
};

// RSS, Atom and JSON Feed, from a file and from the same feed fetched directly.
TEST_F(FeedTest, ShowsTheRecordsOfEachFormat) {
  struct Case {
    const char* fixture;
    const char* type;
  };
  for (const Case& c :
       {Case{"rss2_extensions.rss", "application/rss+xml"}, Case{"atom10.atom", "application/atom+xml"},
        Case{"jsonfeed11.json", "application/feed+json"}}) {
    SCOPED_TRACE(c.fixture);
    const std::string path = support::FixturePath(std::string("feeds/") + c.fixture);
    const std::string bytes = support::ReadFile(path);
    const json want = recordsOf(bytes);
    // Two empty lists would compare equal and prove nothing, so each fixture has to give at least
    // one record.
    ASSERT_FALSE(want.empty());

    const json fromFile = JsonReport({"feed", path});
    EXPECT_EQ(fromFile["feed"], path);
    EXPECT_EQ(comparable(fromFile), want);

    const std::string url = ServeFeed(std::string("/") + c.fixture, bytes, c.type);
    const json fetched = JsonReport({"feed", url});
    // Both sides come from the command here, so the records are compared as printed, date texts
    // included.
    EXPECT_EQ(fetched["records"], fromFile["records"]);
    // Fetched directly with the reader's own User-Agent, not through the proxy.
    ASSERT_EQ(Web().Requests().size(), 1u);
    // The count checked above also spans the run on the saved file, so that run sent no request
    // and this one belongs to the URL run.
    EXPECT_FALSE(Web().Requests()[0].viaProxy);
    EXPECT_EQ(Web().Requests()[0].Header("User-Agent"), feed::userAgent);
    // Requests add up over the cases; without this the second format would find two of them and
    // fail the count.
    Web().Clear();
  }
}

TEST_F(FeedTest, PrintsOneBlockPerRecordForPeople) {
  // The expected texts come from the JSON form of the same feed, which ties the two outputs to
  // each other. Only the joined tags are spelled out, as JSON holds them as a list.
  const std::string path = support::FixturePath("feeds/rss2_extensions.rss");
  const json report = JsonReport({"feed", path});
  const support::ProcessResult r = Inspect({"feed", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A reverse search limited to position 0 tests for a prefix: it gives 0 when the output starts
  // with this line and npos otherwise.
  EXPECT_EQ(r.out.rfind("Feed " + path + ": " + std::to_string(report["records"].size()) + " record(s)\n", 0),
            0u)
      << r.out;
  const json& first = report["records"][0];
  for (const std::string& line :
       std::vector<std::string>{"  title:       " + first["title"].get<std::string>(),
                                "  clean title: " + first["cleanTitle"].get<std::string>(),
                                "  date:        " + first["published"].get<std::string>(),
                                "  tags:        Football | Ligue 1 | PSG"}) {
    // The line breaks on both sides make the whole line match, so a longer value or another
    // indentation fails.
    EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
}

// The news job stores what the command shows (the items' pages have no profile, so the workers
// change none of these fields).
class FeedAndJobTest : public support::JobTest {};

TEST_F(FeedAndJobTest, TheNewsJobStoresWhatTheCommandShows) {
  // The items cover a title with a leading blank, a padded image address, a category holding a
  // comma, a repeated category and an author on one item only.
  const std::string body = support::Rss({
      {" Le PSG gagne",
       "http://www.example.org/1",
       "<p>Le PSG <b>gagne</b></p><img src=' a.jpg '>",
       {"Football, Ligue 1"},
       ""},
      {"Rugby : le XV", "http://www.example.org/2", "", {"Rugby", "Rugby"}, ""},
      {"Tennis", "http://www.example.org/3", "Texte", {"Tennis"}, "<author>Ana</author>"},
  });
  const std::string url = AddSource("flux", body);
  const json report = inspecttest::JsonReport({"feed", url});
  // Fixes the count before the loop below, which would pass without checking anything on an empty
  // report.
  ASSERT_EQ(report["records"].size(), 3u);

  const support::ProcessResult job = support::RunSportscrape({"news"});
  ASSERT_EQ(job.exitCode, 0) << job.err;
  for (const json& record : report["records"]) {
    const std::string link = record["link"];
    SCOPED_TRACE(link);
    const auto rows = Pg().Query(
        "SELECT title, clean_title, description, image, author, array_to_json(tags)::text, "
        "array_to_json(clean_tags)::text FROM mainapp_news WHERE link = '" +
        link + "'");
    ASSERT_EQ(rows.size(), 1u);
    // A NULL column arrives as an empty optional and becomes JSON null, the form the report uses
    // for an absent field.
    const auto text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    // The query turns the arrays into JSON text, so parsing it compares the tags element by
    // element, with order and repeats.
    const auto list = [](const std::optional<std::string>& v) { return v ? json::parse(*v) : json(nullptr); };
    EXPECT_EQ(text(rows[0][0]), record["title"]);
    EXPECT_EQ(text(rows[0][1]), record["cleanTitle"]);
    EXPECT_EQ(text(rows[0][2]), record["description"]);
    EXPECT_EQ(text(rows[0][3]), record["image"]);
    EXPECT_EQ(text(rows[0][4]), record["author"]);
    EXPECT_EQ(list(rows[0][5]), record["tags"]);
    EXPECT_EQ(list(rows[0][6]), record["cleanTags"]);
  }
}

// A saved feed reads as the job reads the same bytes when it is told the origin of the answer:
// relative links against the address, a charset named only in the header, and the fractions of a
// date as the database keeps them.
TEST_F(FeedAndJobTest, AFileReadsWithTheOriginTheJobHad) {
  // The byte E9 is "é" in ISO-8859-1 but not valid UTF-8 before a blank, and the XML declaration
  // names no encoding, so only the header's charset can explain it.
  const std::string body =
      "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
      "<entry><title>March\xE9 conclu</title><link href=\"/transferts/a.html\"/>"
      "<published>2024-09-07T21:00:00.25+02:00</published></entry></feed>";
  const std::string type = "application/atom+xml; charset=ISO-8859-1";
  const std::string url = AddSource("atom", body, type);
  const std::string file = ::testing::TempDir() + "inspect-feed-" + std::to_string(::getpid()) + ".atom";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command opens it. Binary mode keeps the bytes as they are.
  std::ofstream(file, std::ios::binary) << body;

  const json report = inspecttest::JsonReport({"feed", file, "--url", url, "--content-type", type});
  ASSERT_EQ(report["records"].size(), 1u);
  const json& record = report["records"][0];
  EXPECT_EQ(record["title"], "March\u00e9 conclu");
  EXPECT_EQ(record["link"], "http://" + Web().DirectHost() + "/transferts/a.html");
  EXPECT_EQ(record["published"], "2024-09-07T21:00:00.250000+02:00");
  // The URL run gets no options: address and charset come from the fetch itself, and the records
  // must still be the same.
  EXPECT_EQ(inspecttest::JsonReport({"feed", url})["records"], report["records"]);

  const support::ProcessResult job = support::RunSportscrape({"news"});
  ASSERT_EQ(job.exitCode, 0) << job.err;
  const auto rows = Pg().Query(
      "SELECT title, link, to_char(pub_date AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US') FROM "
      "mainapp_news");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], record["title"].get<std::string>());
  EXPECT_EQ(rows[0][1], record["link"].get<std::string>());
  // 21:00:00.25 at +02:00 is 19:00:00.25 in UTC, and the US pattern prints the fraction with six
  // digits.
  EXPECT_EQ(rows[0][2], "2024-09-07T19:00:00.250000");
}

}  // namespace
