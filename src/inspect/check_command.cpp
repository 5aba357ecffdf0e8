#include "inspect/commands.hpp"
#include "match/fetch.hpp"
#include "match/pages.hpp"
#include "news/article.hpp"
#include "postgres/health.hpp"
#include "postgres/store.hpp"
#include "requests/fetcher.hpp"
#include "sites/article_profiles.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace inspect {
namespace {

constexpr const char* articleKind = "article";
constexpr const char* scheduleKind = "schedule";

// A probe before its page is fetched: nothing found, not ok.
Json newProbe(const std::string& url) {
  return {{"url", url}, {"status", nullptr}, {"found", nullptr}, {"ok", false}, {"error", nullptr}};
}

// Fetches the probe's page as the jobs fetch pages, through the proxy with a User-Agent from
// Redis; records the status code, or the error of a page that could not be fetched.
std::optional<requests::Page> fetchInto(Json& probe) {
  utils::Result<requests::Page> page = requests::GetPageFromURL(probe["url"].get<std::string>());
  if (!page) {
    probe["error"] = page.error().message;
    return std::nullopt;
  }
  probe["status"] = page->status;
  return std::move(*page);
}

// The newest article of a site read by its profile, as a news worker reads it. It read something
// when it gave a teaser or paragraphs.
Json articleProbe(const std::string& link) {
  Json probe = newProbe(link);
  // The worker parses the link before it fetches the page.
  utils::Result<url::Url> parsed = url::Parse(link);
  if (!parsed) {
    probe["error"] = parsed.error().message;
    return probe;
  }
  const std::optional<requests::Page> page = fetchInto(probe);
  if (!page) {
    return probe;
  }
  news::News n;
  n.Link = link;
  news::EnrichFromPage(n, parsed->host, page->document);
  const std::size_t paragraphs = n.Content ? n.Content->size() : 0;
  probe["found"] = {{"teaser", n.Teaser.has_value()},
                    {"paragraphs", paragraphs},
                    {"author", n.Author.has_value()},
                    {"tags", n.Tags ? n.Tags->size() : 0}};
  probe["ok"] = n.Teaser.has_value() || paragraphs > 0;
  return probe;
}

// A league's schedule page read for its week or round pages, and on the live-score site the first
// of them read for fixture rows, as the schedule job reads them. The portals' round pages are not
// read: the job reads fixture rows from the live-score site only, so a league there has read
// something once its rounds are listed.
void leagueProbes(match::League& league, bool readsFixtures, Json& probes) {
  Json schedule = newProbe(*league.ScheduleUrl);
  schedule["league"] = league.Id;
  std::vector<match::source> sources;
  if (const std::optional<requests::Page> page = fetchInto(schedule)) {
    utils::Result<std::vector<match::source>> listed =
        match::SourcesFromPage(league, *league.ScheduleUrl, page->document);
    if (listed) {
      sources = std::move(*listed);
    } else {
      schedule["error"] = listed.error().message;
    }
    schedule["found"] = {{"pages", sources.size()}};
    schedule["ok"] = !sources.empty();
  }
  probes.push_back(std::move(schedule));
  if (!readsFixtures || sources.empty()) {
    return;
  }
  match::source& first = sources.front();
  const utils::Result<std::string> address = match::WeekPageAddress(first);
  Json week = newProbe(address ? *address : url::TextForm(first.URL));
  week["league"] = league.Id;
  if (!address) {
    week["error"] = address.error().message;
  } else if (const std::optional<requests::Page> page = fetchInto(week)) {
    utils::Result<std::vector<match::Match>> matches =
        match::TryMatchesFromPage(first, page->document, tz::Local());
    const std::size_t rows = matches ? matches->size() : 0;
    if (!matches) {
      week["error"] = matches.error().message;
    }
    week["found"] = {{"rows", rows}};
    week["ok"] = rows > 0;
  }
  probes.push_back(std::move(week));
}

// Whether every probe or site of the list read what it was asked; true for an empty list.
bool allOk(const Json& list) {
  return std::all_of(list.begin(), list.end(), [](const Json& item) { return item["ok"].get<bool>(); });
}

Json siteOf(const std::string& host, const char* kind, Json probes) {
  const bool ok = allOk(probes);
  return {{"site", host}, {"kind", kind}, {"ok", ok}, {"probes", std::move(probes)}};
}

// Every site probed in turn, or the fetcher's proxy outage once the probes' fetches have gone
// unanswered on several sites in a row: then no later probe would read anything either, and each
// would wait out the fetch limit. A probe whose fetch got no answer cannot have read a page, so
// leagueProbes never reads a week page after it.
utils::Result<Json> checkSites(const postgres::ProbeTargets& targets) {
  Json sites = Json::array();
  for (const std::string_view host : sites::ArticleHosts()) {
    Json probes = Json::array();
    for (const auto& [linkHost, link] : targets.newestLinks) {
      if (linkHost == host) {
        probes.push_back(articleProbe(link));
        if (std::optional<std::string> outage = requests::ProxyOutage()) {
          return utils::Error(std::move(*outage));
        }
      }
    }
    sites.push_back(siteOf(std::string(host), articleKind, std::move(probes)));
  }
  for (const auto& [host, leagues] : targets.leagues) {
    Json probes = Json::array();
    for (const std::unique_ptr<match::League>& league : leagues) {
      leagueProbes(*league, host == sites::ScoreSite().site.host, probes);
      if (std::optional<std::string> outage = requests::ProxyOutage()) {
        return utils::Error(std::move(*outage));
      }
    }
    sites.push_back(siteOf(host, scheduleKind, std::move(probes)));
  }
  return sites;
}

// What became of a probe, in a few words.
std::string verdictOf(const Json& probe) {
  if (probe["status"].is_null()) {
    return "not fetched: " + cellText(probe["error"]);
  }
  if (!probe["error"].is_null()) {
    return cellText(probe["error"]);
  }
  return probe["ok"].get<bool>() ? "read" : "read nothing";
}

std::string foundCell(const Json& probe, const char* key) {
  if (probe["found"].is_null() || !probe["found"].contains(key)) {
    return "-";
  }
  const Json& value = probe["found"][key];
  if (value.is_boolean()) {
    return value.get<bool>() ? "yes" : "no";
  }
  return cellText(value);
}

void printCheck(const Json& j) {
  for (const Json& site : j["sites"]) {
    const bool article = site["kind"] == articleKind;
    const std::string host = site["site"].get<std::string>();
    std::string title = std::string(article ? "Article" : "Schedule") + " site " + host + ": ";
    if (site["probes"].empty()) {
      title += article ? "nothing to probe (no stored news item links to this host)"
                       : "nothing to probe (no league's schedule page is on this host)";
    } else {
      title += site["ok"].get<bool>() ? "read" : "FAILED";
    }
    Table table;
    if (article) {
      table.headers = {"url", "status", "teaser", "paragraphs", "author", "tags", "verdict"};
    } else {
      table.headers = {"league", "url", "status", "pages", "rows", "verdict"};
    }
    for (const Json& probe : site["probes"]) {
      std::vector<std::string> row;
      if (!article) {
        row.push_back(cellText(probe["league"]));
      }
      row.push_back(cellText(probe["url"]));
      row.push_back(cellText(probe["status"]));
      for (const char* key : article ? std::vector<const char*>{"teaser", "paragraphs", "author", "tags"}
                                     : std::vector<const char*>{"pages", "rows"}) {
        row.push_back(foundCell(probe, key));
      }
      row.push_back(verdictOf(probe));
      table.rows.push_back(std::move(row));
    }
    if (site["probes"].empty()) {
      std::cout << title << '\n';
    } else {
      printTable(std::cout, title, table);
    }
    if (!article && host != sites::ScoreSite().site.host && !site["probes"].empty()) {
      std::cout << "  (round pages are not read for fixture rows: the schedule job reads them from the "
                   "live-score site only)\n";
    }
    std::cout << '\n';
  }
  std::cout << (j["ok"].get<bool>() ? "Every site that had something to probe read it.\n"
                                    : "A site read nothing or a page could not be fetched.\n");
}

}  // namespace

int showCheck(const Options& o) {
  // As the jobs start: the page fetcher with Redis first, then the database.
  if (utils::Status started = requests::Start(); !started) {
    return writeFailure(o, started.error().message);
  }
  if (utils::Status opened = openDatabase(o); !opened) {
    return writeFailure(o, opened.error().message);
  }
  std::vector<std::string> articleHosts;
  for (const std::string_view host : sites::ArticleHosts()) {
    articleHosts.emplace_back(host);
  }
  std::vector<std::string> scheduleHosts = {std::string(sites::ScoreSite().site.host)};
  for (const sites::SiteHost& site : sites::RoundsDropDown().sites) {
    scheduleHosts.emplace_back(site.host);
  }
  utils::Result<postgres::ProbeTargets> targets =
      postgres::ReadProbeTargets(articleHosts, scheduleHosts, o.leagues);
  postgres::Close();
  if (!targets) {
    return writeFailure(o, targets.error().message);
  }

  utils::Result<Json> checked = checkSites(*targets);
  if (!checked) {
    return writeFailure(o, checked.error().message);
  }
  const Json& sites = *checked;
  const bool ok = allOk(sites);
  writeReport(o, Json{{"ok", ok}, {"sites", sites}}, printCheck);
  // Each failed probe named on standard error, for the mail of a timer or cron.
  for (const Json& site : sites) {
    for (const Json& probe : site["probes"]) {
      if (!probe["ok"].get<bool>()) {
        const std::string status =
            probe["status"].is_null() ? "" : " (status " + cellText(probe["status"]) + ")";
        const std::string line = site["kind"].get<std::string>() + " site " +
                                 site["site"].get<std::string>() + ": " + cellText(probe["url"]) + ": " +
                                 verdictOf(probe) + status;
        writeErrorLine(line);
      }
    }
  }
  return ok ? 0 : 1;
}

}  // namespace inspect
