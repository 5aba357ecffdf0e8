/*
 * Reads one article, from its URL or from a saved page, and reports the record that comes out.
 * Both ways fill the same News: a URL through news::Feed, a file through ReadInput, the HTML
 * parser and enrichFromPage. articleJson turns that record into one Json object, and Report gets
 * it together with printArticle, which looks the fields up by the same keys, so a key must change
 * in both.
 */
#include "html/document.hpp"
#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "news/article.hpp"
#include "news/records.hpp"
#include "requests/fetcher.hpp"
#include "url/url.hpp"

#include <iostream>

namespace inspect {
namespace {

Json articleJson(const news::News& n, const std::string& host) {
  const std::optional<std::string_view> profile = news::profileNameOf(host);
  return {
      {"link", n.Link},
      {"host", host},
      {"profile", profile ? Json(std::string(*profile)) : Json(nullptr)},
      {"teaser", OrNull(n.Teaser)},
      {"paragraphs", OrNull(n.Content)},
      {"author", OrNull(n.Author)},
      {"tags", OrNull(n.Tags)},
      {"cleanTags", OrNull(n.CleanTags)},
      {"redirect", OrNull(n.Redirect)},
      {"error", OrNull(n.Error)},
      {"trace", OrNull(n.Trace)},
  };
}

void printArticle(const Json& j) {
  const Json& paragraphs = j["paragraphs"];
  PrintFields(std::cout, "Article " + Cell(j["link"]),
              {
                  {"host", Cell(j["host"])},
                  {"profile", j["profile"].is_null() ? "none (unknown link host)" : Cell(j["profile"])},
                  {"teaser", Cell(j["teaser"])},
                  {"author", Cell(j["author"])},
                  {"tags", Cell(j["tags"])},
                  {"clean tags", Cell(j["cleanTags"])},
                  {"redirect", Cell(j["redirect"])},
                  {"error", Cell(j["error"])},
                  {"trace", Cell(j["trace"])},
                  {"paragraphs", paragraphs.is_null() ? "-" : std::to_string(paragraphs.size())},
              });
  if (paragraphs.is_null()) {
    return;
  }
  // Paragraphs in full, one to a line: they are what a maintainer compares with the page.
  std::cout << "\nParagraphs\n";
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    std::cout << "  " << i + 1 << ". " << logging::OneLine(Cell(paragraphs[i])) << '\n';
  }
}

}  // namespace

int Article(const Options& o) {
  const Input input = Classify(o.target);
  // Checked before any fetch or read, so a command line that does not fit costs nothing.
  if (input.isUrl && o.host) {
    return UsageFailure(
        "--host reads a FILE by a site's profile; a URL is read by the profile of its own host");
  }
  news::News n;
  // For a file this is its path, which the report then shows as the link.
  n.Link = input.text;
  std::string host;
  if (input.isUrl) {
    // Feed itself: the fetch through the proxy with a User-Agent from Redis, then the profile.
    requests::init();
    // Only a failed Status ends the command here; n.Error is not tested and goes into the report.
    utils::Status fed = news::Feed(n);
    if (!fed) {
      return Failure(o, fed.error().message);
    }
    host = url::Parse(n.Link)->host;
  } else {
    utils::Result<std::string> bytes = ReadInput(input.text);
    if (!bytes) {
      return Failure(o, bytes.error().message);
    }
    // Without --host the profile is looked up for an empty host.
    host = o.host.value_or("");
    news::enrichFromPage(n, host, html::Document::Parse(*bytes));
  }
  return Report(o, articleJson(n, host), printArticle);
}

}  // namespace inspect
