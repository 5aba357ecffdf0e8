/*
 * Reads one article page by a site's profile and reports which fields of the news record it
 * filled. showArticle checks the options, makes a record from a feed item that it builds itself,
 * and enriches it: news::Feed does so for a URL, readPage and news::EnrichFromPage for a file.
 * Both ways end in articleJson, whose object printArticle lays out for people.
 */
#include "html/document.hpp"
#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "requests/fetcher.hpp"
#include "url/url.hpp"

#include <iostream>
#include <memory>

namespace inspect {
namespace {

// The profile is null when ProfileNameOf has no name for the host; printArticle shows that null as
// "none (unknown link host)".
Json articleJson(const news::News& n, const std::string& host) {
  const std::optional<std::string_view> profile = news::ProfileNameOf(host);
  return {
      {"link", n.Link},
      {"host", host},
      {"profile", profile ? Json(std::string(*profile)) : Json(nullptr)},
      {"teaser", jsonOrNull(n.Teaser)},
      {"paragraphs", jsonOrNull(n.Content)},
      {"author", jsonOrNull(n.Author)},
      {"tags", jsonOrNull(n.Tags)},
      {"cleanTags", jsonOrNull(n.CleanTags)},
      {"redirect", jsonOrNull(n.Redirect)},
      {"error", jsonOrNull(n.Error)},
      {"trace", jsonOrNull(n.Trace)},
  };
}

void printArticle(const Json& j) {
  const Json& paragraphs = j["paragraphs"];
  printFields(std::cout, "Article " + cellText(j["link"]),
              {
                  {"host", cellText(j["host"])},
                  {"profile", j["profile"].is_null() ? "none (unknown link host)" : cellText(j["profile"])},
                  {"teaser", cellText(j["teaser"])},
                  {"author", cellText(j["author"])},
                  {"tags", cellText(j["tags"])},
                  {"clean tags", cellText(j["cleanTags"])},
                  {"redirect", cellText(j["redirect"])},
                  {"error", cellText(j["error"])},
                  {"trace", cellText(j["trace"])},
                  {"paragraphs", paragraphs.is_null() ? "-" : std::to_string(paragraphs.size())},
              });
  // Null and empty differ: null paragraphs show "-" and end the report here, while an empty list
  // shows 0 and still gets its heading.
  if (paragraphs.is_null()) {
    return;
  }
  // Paragraphs in full, one to a line: they are what a maintainer compares with the page.
  std::cout << "\nParagraphs\n";
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    std::cout << "  " << i + 1 << ". " << logging::OneLine(cellText(paragraphs[i])) << '\n';
  }
}

}  // namespace

int showArticle(const Options& o) {
  const Input input = classify(o.target);
  if (input.isUrl && o.host) {
    return writeUsageFailure(
        o.json, "--host reads a FILE by a site's profile; a URL is read by the profile of its own host");
  }
  // Past these two checks o.host is set exactly when the target is a file, and the file branch
  // dereferences it on that ground.
  if (!input.isUrl && !o.host) {
    return writeUsageFailure(
        o.json,
        "a FILE needs --host, the site it was saved from: the host picks the profile that "
        "reads it");
  }
  // The record starts as the job's does, from the feed's item: its categories and its source's
  // sport, which give the tags that the page's own join.
  news::Sport sport;
  // Without --sport the source keeps its default Sport, and no sport name reaches the record.
  news::Source source;
  if (o.sport) {
    sport.Name = *o.sport;
    sport.CleanName = utils::Sanitize(*o.sport);
    source.Sport = std::make_shared<const news::Sport>(sport);
  }
  feed::Item item;
  item.link = input.text;
  item.categories = o.categories;
  // One item goes in, and front() needs at least one record to come back.
  news::News n = std::move(news::NewsFromItems(source, {item}).front());
  std::string host;
  if (input.isUrl) {
    // Feed itself: the fetch through the proxy with a User-Agent from Redis, then the profile.
    if (utils::Status started = requests::Start(); !started) {
      return writeFailure(o, started.error().message);
    }
    const utils::Result<news::Enrichment, news::Failure> fed = news::Feed(n);
    if (!fed) {
      return writeFailure(o, fed.error().message);
    }
    host = url::Parse(n.Link)->host;
  } else {
    utils::Result<html::Document> page = readPage(input.text);
    if (!page) {
      return writeFailure(o, page.error().message);
    }
    // The record's link is the file's path here, so the host cannot be parsed from it as in the
    // URL branch.
    host = *o.host;
    news::EnrichFromPage(n, host, *page);
  }
  // A file that parses but fills no field still comes here and gives 0; only a page that cannot be
  // had gives 1.
  return writeReport(o, articleJson(n, host), printArticle);
}

}  // namespace inspect
