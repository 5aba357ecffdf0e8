/*
 * Turns one feed, fetched from a URL or read from a file, into news records and reports them. Both
 * routes end in the same list of records, which becomes one JSON value; the JSON output and the
 * text for people are both made from that value. A step that fails ends the command through
 * Failure, with status 1.
 */
#include "feed/feed.hpp"
#include "http/client.hpp"
#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"

#include <iostream>

namespace inspect {
namespace {

// Absent optional fields stay in the object as null. printRecords indexes every one of these keys
// on a const value, where a missing key would not be created.
Json recordJson(const news::News& n) {
  return {
      {"title", n.Title},
      {"cleanTitle", n.CleanTitle},
      {"link", n.Link},
      {"published", n.PubDate ? Json(IsoTime(*n.PubDate)) : Json(nullptr)},
      {"description", OrNull(n.Description)},
      {"image", OrNull(n.Image)},
      {"author", OrNull(n.Author)},
      {"tags", OrNull(n.Tags)},
      {"cleanTags", OrNull(n.CleanTags)},
  };
}

void printRecords(const Json& j) {
  const Json& records = j["records"];
  std::cout << "Feed " << logging::OneLine(Cell(j["feed"])) << ": " << records.size() << " record(s)\n";
  std::size_t i = 0;
  for (const Json& r : records) {
    std::cout << '\n';
    PrintFields(std::cout, "#" + std::to_string(++i),
                {
                    {"title", Cell(r["title"])},
                    {"clean title", Cell(r["cleanTitle"])},
                    {"link", Cell(r["link"])},
                    {"date", Cell(r["published"])},
                    {"description", Cell(r["description"])},
                    {"image", Cell(r["image"])},
                    {"author", Cell(r["author"])},
                    {"tags", Cell(r["tags"])},
                    {"clean tags", Cell(r["cleanTags"])},
                });
  }
}

}  // namespace

int FeedRecords(const Options& o) {
  const Input input = Classify(o.target);
  // The records refer to their source; the feed's own source row is not looked up.
  news::Source source;
  // For a FILE this is its path, so the records then refer to the path as their feed.
  source.FeedUrl = input.text;
  // The empty list is only a start value: one of the two branches below replaces it or the command
  // has already returned.
  utils::Result<std::vector<news::News>> records = std::vector<news::News>();
  if (input.isUrl) {
    // Fetched directly, as the news job reads its feeds.
    http::GlobalInit();
    records = news::ListNews(source);
  } else {
    utils::Result<std::string> bytes = ReadInput(input.text);
    if (!bytes) {
      return Failure(o, bytes.error().message);
    }
    utils::Result<std::vector<feed::Item>> items = feed::Parse(*bytes);
    if (!items) {
      return Failure(o, items.error().message);
    }
    records = news::newsFromItems(source, *items);
  }
  if (!records) {
    return Failure(o, records.error().message);
  }
  // An explicit array keeps "records" a list for a feed without items; a default Json would be
  // null.
  Json list = Json::array();
  for (const news::News& n : *records) {
    list.push_back(recordJson(n));
  }
  return Report(o, Json{{"feed", input.text}, {"records", list}}, printRecords);
}

}  // namespace inspect
