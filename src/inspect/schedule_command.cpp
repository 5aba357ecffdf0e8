/*
 * Shows what the schedule job would read from a league's schedule page and from one week page,
 * given a URL or a saved FILE. Each command first checks that target and --url fit together, then
 * gets the page, hands it to the match parsers and turns the results into JSON. writeReport then
 * dumps that JSON or passes it to the matching table printer. The printers read keys the builders
 * have to write even when a value is missing.
 */
#include "html/document.hpp"
#include "inspect/commands.hpp"
#include "match/fetch.hpp"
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
    // Rows are numbered from 1 in the order of the list, and a null round or match day shows as
    // "-".
    table.rows.push_back(
        {std::to_string(++i), cellText(s["url"]), cellText(s["round"]), cellText(s["matchDay"])});
  }
  printTable(std::cout, "Sources of " + cellText(j["url"]), table);
}

void printMatches(const Json& j) {
  Table table{{"#", "date", "kick-off", "UTC", "home", "away", "match day", "link", "error", "job"}, {}};
  std::size_t i = 0;
  for (const Json& m : j["matches"]) {
    std::string day = cellText(m["matchDay"]);
    // The id follows the match day in brackets: match day 5 with id 812 reads "5 (812)", and an id
    // without a match day reads "- (812)".
    if (!m["matchDayId"].is_null()) {
      day += " (" + cellText(m["matchDayId"]) + ")";
    }
    std::string error = cellText(m["error"]);
    if (!m["trace"].is_null()) {
      error += ": " + cellText(m["trace"]);
    }
    table.rows.push_back({std::to_string(++i), cellText(m["date"]), cellText(m["kickOff"]),
                          cellText(m["kickOffUtc"]), cellText(m["home"]), cellText(m["away"]), day,
                          cellText(m["link"]), error, m["stored"].get<bool>() ? "stores" : "leaves out"});
  }
  printTable(std::cout, "Matches of " + cellText(j["url"]) + " (local zone " + cellText(j["zone"]) + ")",
             table);
}

// Takes the first entry of Names. A team without names gives null, which the table shows as "-".
Json teamName(const match::Team& team) {
  if (!team.Names || team.Names->empty()) {
    return nullptr;
  }
  return team.Names->begin()->second;
}

Json matchJson(const match::Match& m) {
  // The keys are written as null first because printMatches reads them through a const reference,
  // where operator[] needs the key to exist. Setting them here also fixes their place in the
  // ordered JSON.
  Json j = {{"date", nullptr}, {"kickOff", nullptr}, {"kickOffUtc", nullptr}};
  if (m.StartDate) {
    const std::string local = isoTime(*m.StartDate);
    // The first ten characters are the date at the kick-off's own offset, which can differ from
    // the UTC date: 2019-10-13T00:30:00+02:00 has the date 2019-10-13, but its UTC form is
    // 2019-10-12T22:30:00Z.
    j["date"] = local.substr(0, 10);
    j["kickOff"] = local;
    j["kickOffUtc"] = isoUtc(*m.StartDate);
  }
  j["home"] = teamName(*m.TeamHome);
  j["away"] = teamName(*m.TeamAway);
  j["matchDay"] = jsonOrNull(m.MatchDay);
  j["matchDayId"] = jsonOrNull(m.MatchDayId);
  j["link"] = jsonOrNull(m.BaseUrl);
  j["error"] = jsonOrNull(m.Error);
  j["trace"] = jsonOrNull(m.Trace);
  // What the schedule job does with the row's match.
  j["stored"] = match::HasBothTeams(m);
  return j;
}

// A URL fetched as the jobs fetch it, or a FILE parsed as the jobs parse what they fetch.
utils::Result<html::Document> loadPage(const Input& input, const std::string& address) {
  if (input.isUrl) {
    if (utils::Status started = requests::Start(); !started) {
      return started.error();
    }
    return requests::GetDocumentFromURL(address);
  }
  return readPage(input.text);
}

}  // namespace

int showSchedule(const Options& o) {
  const Input input = classify(o.target);
  if (auto problem = usageProblem(input, o)) {
    return writeUsageFailure(o.json, *problem);
  }
  match::League league;
  league.ScheduleUrl = input.isUrl ? input.text : *o.url;
  // Starts as an empty success so that either branch below can assign its own result, and one
  // check afterwards covers both.
  utils::Result<std::vector<match::source>> sources = std::vector<match::source>();
  if (input.isUrl) {
    if (utils::Status started = requests::Start(); !started) {
      return writeFailure(o, started.error().message);
    }
    // ListSources gets the league and no page, so this branch does not go through loadPage; a FILE
    // is loaded here and its page passed on.
    sources = match::ListSources(league);
  } else {
    utils::Result<html::Document> page = loadPage(input, *league.ScheduleUrl);
    if (!page) {
      return writeFailure(o, page.error().message);
    }
    sources = match::SourcesFromPage(league, *league.ScheduleUrl, *page);
  }
  if (!sources) {
    return writeFailure(o, sources.error().message);
  }
  Json list = Json::array();
  for (const match::source& s : *sources) {
    list.push_back({{"url", url::TextForm(s.URL)},
                    {"round", s.round.empty() ? Json(nullptr) : Json(s.round)},
                    {"matchDay", s.matchDay == 0 ? Json(nullptr) : Json(s.matchDay)}});
  }
  return writeReport(o, Json{{"url", *league.ScheduleUrl}, {"sources", list}}, printSources);
}

int showWeek(const Options& o) {
  const Input input = classify(o.target);
  if (auto problem = usageProblem(input, o)) {
    return writeUsageFailure(o.json, *problem);
  }
  // For a FILE this is the address it was saved from. It has to parse as a URL too, since the
  // source is built from its parts.
  const std::string address = input.isUrl ? input.text : *o.url;
  auto parsed = url::Parse(address);
  if (!parsed) {
    return writeFailure(o, parsed.error().message);
  }
  match::League league;
  if (o.matchesByMatchDay) {
    // Only the presence of the number of match days counts for the numbering.
    league.MatchDays = 0;
    league.MatchesByMatchDay = *o.matchesByMatchDay;
  }
  match::source s =
      match::newSource(&league, parsed->scheme, parsed->host, parsed->path, parsed->rawQuery, "", 0);
  // The address comes from the source rather than from the command line. For a FILE nothing is
  // fetched from it, but the report still shows it as the page's url.
  auto fetchAddress = match::WeekPageAddress(s);
  if (!fetchAddress) {
    return writeFailure(o, fetchAddress.error().message);
  }
  auto page = loadPage(input, *fetchAddress);
  if (!page) {
    return writeFailure(o, page.error().message);
  }
  // A date row that does not parse fails the page, which the job records on the league.
  auto matches = match::TryMatchesFromPage(s, *page, tz::Local());
  if (!matches) {
    return writeFailure(o, matches.error().message);
  }
  Json list = Json::array();
  for (const match::Match& m : *matches) {
    list.push_back(matchJson(m));
  }
  return writeReport(o, Json{{"url", *fetchAddress}, {"zone", tz::Local().Name()}, {"matches", list}},
                     printMatches);
}

}  // namespace inspect
