#include "postgres/statement.hpp"
#include "postgres/store.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

// The join drops a source whose sport_id matches no sport, and without ORDER BY the row order is
// up to the server.
constexpr const char* listSourcesSql =
    "SELECT mainapp_source.id, sport_id, mainapp_source.name, mainapp_source.clean_name, feed_url, "
    "mainapp_sport.name, mainapp_sport.clean_name "
    "FROM mainapp_source, mainapp_sport WHERE mainapp_sport.id = mainapp_source.sport_id";

constexpr const char* insertNewsSql =
    "INSERT INTO mainapp_news (title, clean_title, link, pub_date, description, image, teaser, author, "
    "content, "
    "redirect, haystack, tags, clean_tags, error, trace, league_id, source_id, team_id) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18) RETURNING id";

// The numbering differs from the insert: pub_date is $3 and link $4 here. The league is computed
// by the server from the haystack ($11) and the sport id ($18), so n.LeagueId is not sent.
constexpr const char* updateNewsSql =
    "UPDATE mainapp_news SET title = $1, clean_title = $2, pub_date = $3, link = $4, description = $5, "
    "image = $6, teaser = $7, author = $8, content = $9, redirect = $10, haystack = $11, tags = $12, "
    "clean_tags = $13, error = $14, trace = $15, league_id = get_matching_league($11, $18), source_id = $16, "
    "team_id = $17 WHERE id = $19";

// Where the link and the publication date stand among the item's parameters: the one way in which
// the insert's first fifteen differ from the update's.
enum class LinkAndDate { linkFirst, dateFirst };

// Parameters $1 to $15 of both statements: the item's own texts, lists and date, from its title to
// its trace.
Params itemParams(const news::News& n, LinkAndDate order) {
  Params p;
  p.Text(n.Title).Text(n.CleanTitle);
  if (order == LinkAndDate::linkFirst) {
    p.Text(n.Link).OptTime(n.PubDate);
  } else {
    p.OptTime(n.PubDate).Text(n.Link);
  }
  p.OptText(n.Description)
      .OptText(n.Image)
      .OptText(n.Teaser)
      .OptText(n.Author)
      .OptList(n.Content)
      .OptText(n.Redirect)
      .OptText(n.Haystack)
      .OptList(n.Tags)
      .OptList(n.CleanTags)
      .OptText(n.Error)
      .OptTrace(n.Trace);
  return p;
}

}  // namespace

utils::Result<std::vector<std::unique_ptr<news::Source>>> ListSources() {
  // The whole result is read before the first row is scanned: an error that reaches the client
  // after some rows fails the query as a whole, so a listing is never cut short silently.
  auto res = run(listSourcesSql, Params(), PGRES_TUPLES_OK);
  if (!res) {
    return utils::Error(fmt::format("error while querying postgres : {}", res.error().message));
  }
  std::vector<std::unique_ptr<news::Source>> sources;
  utils::Status scanned =
      scanRows(res->get(), sources, [](RowScanner& scan, std::unique_ptr<news::Source>& source) {
        source = std::make_unique<news::Source>();
        auto sport = std::make_shared<news::Sport>();
        scan.Integer(source->Id);
        scan.Integer(sport->Id);
        scan.Text(source->Name);
        scan.Text(source->CleanName);
        scan.Text(source->FeedUrl);
        scan.Text(sport->Name);
        scan.Text(sport->CleanName);
        source->Sport = std::move(sport);
      });
  if (!scanned) {
    return scanned.error();
  }
  return sources;
}

utils::Status InsertNews(news::News& n) {
  if (n.Source == nullptr) {
    return utils::Error("news item without a source");
  }
  Params p = itemParams(n, LinkAndDate::linkFirst);
  p.OptInt(n.LeagueId).Integer(n.Source->Id).OptInt(n.TeamId);
  return runReturningId(insertNewsSql, p, n.Id);
}

utils::Result<std::int64_t> UpdateNews(const news::News& n) {
  if (n.Source == nullptr || n.Source->Sport == nullptr) {
    return utils::Error("news item without a source and sport");
  }
  // $18, the sport, serves only the league matching; the update never sends LeagueId.
  Params p = itemParams(n, LinkAndDate::dateFirst);
  p.Integer(n.Source->Id).OptInt(n.TeamId).Integer(n.Source->Sport->Id).Integer(n.Id);
  auto res = run(updateNewsSql, p, PGRES_COMMAND_OK);
  if (!res) {
    return std::move(res).error();
  }
  return rowsAffected(res->get());
}

}  // namespace postgres
