/*
 * Shows what is read from a league's schedule page (Schedule) or from one week page (Week). Both
 * first check that source and --url fit together, then fill a league in memory with just the
 * fields needed and pass the page to the match functions. The results become a JSON list, from
 * which the print functions build their tables. A page from a FILE still needs its address,
 * because the source records are built from it.
 */
#include "html/document.hpp"
#include "inspect/commands.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "requests/fetcher.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"

#include <iostream>

namespace inspect {
namespace {

// Checks that a FILE comes with the address it was saved from and a URL comes without one.
std::optional<std::string> usageProblem(const Input& input, const Options& o) {
  // The returned text is a usage error, which the callers turn into status 2 before anything is
  // read or fetched; an empty optional means that the options fit.
  if (input.isUrl && o.url) {
    return "--url gives the address of a FILE; a URL is its own address";
  }
  if (!input.isUrl && !o.url) {
    return "a FILE needs --url, the address it was saved from: its host picks how it is read";
  }
  return std::nullopt;
}

void printSources(const Json& j) {
  Table table{{"#", "url", "round", "match day"}, {}};
  std::size_t i = 0;
  for (const Json& s : j["sources"]) {
    table.rows.push_back({std::to_string(++i), Cell(s["url"]), Cell(s["round"]), Cell(s["matchDay"])});
  }
  PrintTable(std::cout, "Sources of " + Cell(j["url"]), table);
}

void printMatches(const Json& j) {
  Table table{{"#", "date", "kick-off", "UTC", "home", "away", "match day", "link", "error"}, {}};
  std::size_t i = 0;
  for (const Json& m : j["matches"]) {
    std::string day = Cell(m["matchDay"]);
    // The id is added only when there is one: match day 3 with id 17 reads "3 (17)", without an id
    // just "3".
    if (!m["matchDayId"].is_null()) {
      day += " (" + Cell(m["matchDayId"]) + ")";
    }
    std::string error = Cell(m["error"]);
    // An error and its trace share one column, joined by a colon. With neither, the cell stays
    // "-".
    if (!m["trace"].is_null()) {
      error += ": " + Cell(m["trace"]);
    }
    table.rows.push_back({std::to_string(++i), Cell(m["date"]), Cell(m["kickOff"]), Cell(m["kickOffUtc"]),
                          Cell(m["home"]), Cell(m["away"]), day, Cell(m["link"]), error});
  }
  PrintTable(std::cout, "Matches of " + Cell(j["url"]) + " (local zone " + Cell(j["zone"]) + ")", table);
}

// The first entry of Names stands for the team, so the container's order decides which name is
// shown. The check for an empty container has to come before begin() is dereferenced.
Json teamName(const match::Team& team) {
  if (!team.Names || team.Names->empty()) {
    return nullptr;
  }
  return team.Names->begin()->second;
}

Json matchJson(const match::Match& m) {
  // The three time keys are set to null first, so they exist, and keep their place at the front,
  // for a match without a start date.
  Json j = {{"date", nullptr}, {"kickOff", nullptr}, {"kickOffUtc", nullptr}};
  if (m.StartDate) {
    const std::string local = IsoTime(*m.StartDate);
    // The first ten characters of the ISO form are the date: "2019-10-12T00:30:00+02:00" gives
    // "2019-10-12". This is the day at the kick-off's own offset; in UTC the same match starts on
    // the 11th.
    j["date"] = local.substr(0, 10);
    j["kickOff"] = local;
    j["kickOffUtc"] = IsoUtc(*m.StartDate);
  }
  j["home"] = teamName(*m.TeamHome);
  j["away"] = teamName(*m.TeamAway);
  j["matchDay"] = OrNull(m.MatchDay);
  j["matchDayId"] = OrNull(m.MatchDayId);
  j["link"] = OrNull(m.BaseUrl);
  j["error"] = OrNull(m.Error);
  j["trace"] = OrNull(m.Trace);
  return j;
}

// A URL fetched as the jobs fetch it, or a FILE parsed as the jobs parse what they fetch.
utils::Result<html::Document> loadPage(const Input& input, const std::string& address) {
  if (input.isUrl) {
    requests::init();
    return requests::GetDocumentFromURL(address);
  }
  // For a FILE the address plays no part in the loading; the caller has already built the source
  // record from it.
  utils::Result<std::string> bytes = ReadInput(input.text);
  if (!bytes) {
    return std::move(bytes).error();
  }
  return html::Document::Parse(*bytes);
}

}  // namespace

int Schedule(const Options& o) {
  const Input input = Classify(o.target);
  if (auto problem = usageProblem(input, o)) {
    return UsageFailure(*problem);
  }
  match::League league;
  // usageProblem has refused a FILE without --url, so o.url holds a value whenever this line reads
  // it.
  league.ScheduleUrl = input.isUrl ? input.text : *o.url;
  utils::Result<std::vector<match::source>> sources = std::vector<match::source>();
  if (input.isUrl) {
    // ListSources fetches the page itself, so the request layer is set up first. The FILE branch
    // fetches nothing and leaves this out.
    requests::init();
    sources = match::ListSources(league);
  } else {
    utils::Result<std::string> bytes = ReadInput(input.text);
    if (!bytes) {
      return Failure(o, bytes.error().message);
    }
    sources = match::sourcesFromPage(league, *league.ScheduleUrl, html::Document::Parse(*bytes));
  }
  if (!sources) {
    return Failure(o, sources.error().message);
  }
  Json list = Json::array();
  for (const match::source& s : *sources) {
    // An empty round and a match day of 0 mean that there is none: they become null in the JSON
    // and "-" in the table.
    list.push_back({{"url", url::TextForm(s.URL)},
                    {"round", s.round.empty() ? Json(nullptr) : Json(s.round)},
                    {"matchDay", s.matchDay == 0 ? Json(nullptr) : Json(s.matchDay)}});
  }
  return Report(o, Json{{"url", *league.ScheduleUrl}, {"sources", list}}, printSources);
}

int Week(const Options& o) {
  const Input input = Classify(o.target);
  if (auto problem = usageProblem(input, o)) {
    return UsageFailure(*problem);
  }
  const std::string address = input.isUrl ? input.text : *o.url;
  // The address is parsed before the page is loaded, so a malformed one ends the command without a
  // fetch, also when it came from --url.
  auto parsed = url::Parse(address);
  if (!parsed) {
    return Failure(o, parsed.error().message);
  }
  match::League league;
  if (o.matchesByMatchDay) {
    // Only the presence of the number of match days counts for the numbering.
    league.MatchDays = 0;
    league.MatchesByMatchDay = *o.matchesByMatchDay;
  }
  // The league is passed by address: its fields are set before this call, and it lives as long as
  // the source. The empty round and the 0 are the values that Schedule shows as null.
  match::source s =
      match::newSource(&league, parsed->scheme, parsed->host, parsed->path, parsed->rawQuery, "", 0);
  // This derived address, not the text from the command line, is what gets fetched and what the
  // report names as its url.
  auto fetchAddress = match::weekPageAddress(s);
  if (!fetchAddress) {
    return Failure(o, fetchAddress.error().message);
  }
  auto page = loadPage(input, *fetchAddress);
  if (!page) {
    return Failure(o, page.error().message);
  }
  // The job stops at a date row it cannot read; here that is the command's error.
  auto matches = match::tryMatchesFromPage(s, *page, tz::Local());
  if (!matches) {
    return Failure(o, matches.error().message);
  }
  Json list = Json::array();
  for (const match::Match& m : *matches) {
    list.push_back(matchJson(m));
  }
  // The zone's name goes into the report because the local times were read with that same zone;
  // the table title shows it.
  return Report(o, Json{{"url", *fetchAddress}, {"zone", tz::Local().Name()}, {"matches", list}},
                printMatches);
}

}  // namespace inspect
