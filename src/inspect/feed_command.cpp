/*
 * Shows the records that a feed turns into, one JSON object per record. showFeedRecords takes them
 * from news::ListNews for a URL, or from feed::Parse followed by news::NewsFromItems for a file.
 * Either result passes one error check, then recordJson converts the records and printRecords
 * prints the list for people.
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

// A record without a date gets a null "published"; a date is written through isoTime.
Json recordJson(const news::News& n) {
  return {
      {"title", n.Title},
      {"cleanTitle", n.CleanTitle},
      {"link", n.Link},
      {"published", n.PubDate ? Json(isoTime(*n.PubDate)) : Json(nullptr)},
      {"description", jsonOrNull(n.Description)},
      {"image", jsonOrNull(n.Image)},
      {"author", jsonOrNull(n.Author)},
      {"tags", jsonOrNull(n.Tags)},
      {"cleanTags", jsonOrNull(n.CleanTags)},
  };
}

void printRecords(const Json& j) {
  const Json& records = j["records"];
  std::cout << "Feed " << logging::OneLine(cellText(j["feed"])) << ": " << records.size() << " record(s)\n";
  // Raised before use, so the headings run from #1, and an empty feed prints just its "0
  // record(s)" line.
  std::size_t i = 0;
  for (const Json& r : records) {
    std::cout << '\n';
    printFields(std::cout, std::string("#").append(std::to_string(++i)),
                {
                    {"title", cellText(r["title"])},
                    {"clean title", cellText(r["cleanTitle"])},
                    {"link", cellText(r["link"])},
                    {"date", cellText(r["published"])},
                    {"description", cellText(r["description"])},
                    {"image", cellText(r["image"])},
                    {"author", cellText(r["author"])},
                    {"tags", cellText(r["tags"])},
                    {"clean tags", cellText(r["cleanTags"])},
                });
  }
}

}  // namespace

int showFeedRecords(const Options& o) {
  const Input input = classify(o.target);
  if (input.isUrl && (o.url || o.contentType)) {
    return writeUsageFailure(o.json,
                             "--url and --content-type describe a FILE; a URL is fetched with its own");
  }
  // The records refer to their source; the feed's own source row is not looked up.
  news::Source source;
  // For a file without --url the source's FeedUrl is the path itself, while the origin given to
  // feed::Parse further down has an empty address.
  source.FeedUrl = input.isUrl ? input.text : o.url.value_or(input.text);
  // A placeholder that both branches overwrite, so that the check after them covers ListNews and
  // NewsFromItems alike.
  utils::Result<std::vector<news::News>> records = std::vector<news::News>();
  if (input.isUrl) {
    // Fetched directly, as the news job reads its feeds.
    http::GlobalInit();
    records = news::ListNews(source);
  } else {
    utils::Result<std::string> bytes = readInput(input.text);
    if (!bytes) {
      return writeFailure(o, bytes.error().message);
    }
    // What the answer would have said of the feed: the job reads the same bytes with it.
    const std::string contentType = o.contentType.value_or("");
    const std::string address = o.url.value_or("");
    // Built from named strings that live to the end of the branch, so it holds good during the
    // parse whether it copies them or refers to them.
    const feed::Origin origin{contentType, address};
    utils::Result<std::vector<feed::Item>> items = feed::Parse(*bytes, origin);
    if (!items) {
      return writeFailure(o, items.error().message);
    }
    records = news::NewsFromItems(source, *items);
  }
  if (!records) {
    return writeFailure(o, records.error().message);
  }
  Json list = Json::array();
  for (const news::News& n : *records) {
    list.push_back(recordJson(n));
  }
  // "feed" is the target as typed, even when --url gave another address.
  return writeReport(o, Json{{"feed", input.text}, {"records", list}}, printRecords);
}

}  // namespace inspect
