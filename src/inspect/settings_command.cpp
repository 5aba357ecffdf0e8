/*
 * Reports the settings the jobs run with: site hosts, proxy and redis addresses, timeouts, body
 * caps, worker counts and the index statements for team lookup. showSettings gathers the values
 * into one JSON object with bare numbers whose units are in the key names, and printSettings adds
 * the units for people. The values are read from the modules that own them rather than repeated
 * here. There is no failure path: the command ends with the status of writeReport.
 */
#include "http/client.hpp"
#include "inspect/commands.hpp"
#include "jobs/jobs.hpp"
#include "limits/limits.hpp"
#include "postgres/team_index.hpp"
#include "requests/fetcher.hpp"
#include "settings.hpp"
#include "sites/site_hosts.hpp"
#include "tz/zone.hpp"

#include <fmt/format.h>

#include <iostream>
#include <vector>

namespace inspect {
namespace {

// Reads the object through a const reference, so a key renamed or dropped in showSettings has to
// change here as well; the lookup does not create a missing one.
void printSettings(const Json& j) {
  std::vector<std::pair<std::string, std::string>> hosts;
  // The hosts are listed from the object itself, so a new site host shows up here without a change
  // to the printer.
  for (const auto& [name, host] : j["hosts"].items()) {
    hosts.emplace_back(name, host.get<std::string>());
  }
  printFields(std::cout, "Site hosts", hosts);
  std::cout << '\n';
  printFields(
      std::cout, "Services and limits",
      {
          {"version", cellText(j["version"])},
          {"time zone", cellText(j["zone"]) + (j["zoneUnusable"].is_null()
                                                   ? std::string()
                                                   : " (TZ " + cellText(j["zoneUnusable"]) + " is no zone)")},
          {"proxy", cellText(j["proxy"])},
          {"redis", cellText(j["redis"])},
          {"connect timeout", fmt::format("{} s", j["connectTimeoutSeconds"].get<long>())},
          {"fetch timeout", fmt::format("{} s", j["fetchTimeoutSeconds"].get<long>())},
          {"page fetch retry pauses",
           fmt::format("{} ms",
                       fmt::join(j["fetchRetryPausesMilliseconds"].get<std::vector<long>>(), " ms, "))},
          {"database connect timeout", fmt::format("{} s", j["databaseConnectTimeoutSeconds"].get<long>())},
          {"feed body cap", fmt::format("{} bytes", j["feedBodyCapBytes"].get<std::size_t>())},
          {"page body cap", fmt::format("{} bytes", j["pageBodyCapBytes"].get<std::size_t>())},
          {"workers per job", cellText(j["workers"])},
          {"items per feed and run", cellText(j["maxNewsPerSource"])},
      });
  std::cout << "\nTeam lookup indexes (the schema is the web application's: sportscrape creates none;\n"
               "run each statement once, outside a transaction block)\n";
  // Statements are written whole, outside the tables, because a table cell would be cut at
  // maxCellWidth and could no longer be run.
  for (const Json& statement : j["teamLookupIndexes"]) {
    std::cout << "  " << statement.get<std::string>() << '\n';
  }
}

}  // namespace

int showSettings(const Options& o) {
  Json hosts = Json::object();
  for (const sites::SiteHost& site : sites::AllSiteHosts()) {
    // The JSON type keeps insertion order, so the hosts appear in the order of AllSiteHosts.
    hosts[std::string(site.setting)] = site.host;
  }
  // Teams are read from the live-score site's pages alone, so the lookup asks for that one key.
  Json indexes = Json::array({postgres::TeamLookupIndexStatement(sites::scoreSite.host)});
  const Json j = {
      {"version", settings::version},
      // The zone that kick-offs are read in, as the jobs take it from TZ.
      {"zone", tz::Local().Name()},
      {"zoneUnusable", tz::LocalReading().unusable ? Json(*tz::LocalReading().unusable) : Json(nullptr)},
      {"hosts", hosts},
      {"proxy", settings::torAddr},
      {"redis", fmt::format("{}:{}", settings::redisHost, settings::redisPort)},
      {"connectTimeoutSeconds", limits::runLimits.connectTimeoutSeconds},
      {"fetchTimeoutSeconds", limits::runLimits.fetchTimeoutSeconds},
      {"fetchRetryPausesMilliseconds", limits::runLimits.fetchRetryPausesMilliseconds},
      {"databaseConnectTimeoutSeconds", limits::runLimits.databaseConnectTimeoutSeconds},
      // Feeds are fetched with the client's defaults, pages (articles, league and week pages) by
      // the page fetcher.
      {"feedBodyCapBytes", http::Options{}.maxBodyBytes},
      {"pageBodyCapBytes", requests::maxPageBodyBytes},
      {"workers", jobs::nbProcesses},
      {"maxNewsPerSource", jobs::maxNewsPerSource},
      {"teamLookupIndexes", indexes},
  };
  return writeReport(o, j, printSettings);
}

}  // namespace inspect
