// The kick-off times of the schedule job are read in the zone that TZ gives as the C library reads
// it: a zone file, a POSIX rule, or UTC with one warning line for a value that is neither.
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ZoneCase {
  const char* name;
  std::string tz;
  const char* summerKickOff;  // "21:00" of 12 September 2020, stored in UTC
  const char* winterKickOff;  // "21:00" of 16 January 2021
  bool warned = false;        // the first line names the value
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
  *os << c.name;
}

class ScheduleZone : public support::JobTest, public testing::WithParamInterface<ZoneCase> {
 protected:
  ScheduleZone() : JobTest(support::Catalogue::sportOnly) {}
};

TEST_P(ScheduleZone, ReadsEveryKickOffInTheZoneOfTz) {
  AddScoreLeague(5, "/ligue-1/calendrier/", {"/ligue-1/calendrier/2020-37/"});
  Web().Serve(
      support::scoreHost, "/ligue-1/calendrier/2020-37/",
      support::Html(support::WeekPage({{"Samedi 12 Septembre 2020", {{"21:00", "Lyon", "Nice", "/m/1"}}},
                                       {"Samedi 16 Janvier 2021", {{"21:00", "Nice", "Lyon", "/m/2"}}}})));
  auto result = support::RunSportscrape({"schedule"}, {{"TZ", GetParam().tz}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  std::vector<std::string> expected = {"[+] Parsing source http://" + support::scoreHost +
                                       "/ligue-1/calendrier/2020-37/"};
  if (GetParam().warned) {
    expected.insert(expected.begin(), "[-] unknown time zone in TZ, UTC is used : " + GetParam().tz);
  }
  ASSERT_GE(logged.size(), expected.size()) << result.err;
  EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<long>(expected.size())),
            expected)
      << result.err;
  const auto rows = Pg().Query(
      "SELECT to_char(start_date AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM mainapp_match ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], std::string("2020-09-12 ") + GetParam().summerKickOff);
  EXPECT_EQ(rows[1][0], std::string("2021-01-16 ") + GetParam().winterKickOff);
}

// A kick-off is written "CEST": a zone with a period of that name reads it at that period's
// offset, summer and winter alike; any other zone at UTC+0.
INSTANTIATE_TEST_SUITE_P(
    Values, ScheduleZone,
    testing::Values(ZoneCase{"zone_file", "Europe/Paris", "19:00", "19:00"},
                    ZoneCase{"zone_file_with_colon", ":Europe/Paris", "19:00", "19:00"},
                    ZoneCase{"absolute_path", "/usr/share/zoneinfo/Europe/Berlin", "19:00", "19:00"},
                    ZoneCase{"posix_rule", "CET-1CEST,M3.5.0,M10.5.0/3", "19:00", "19:00"},
                    ZoneCase{"posix_rule_with_colon", ":CET-1CEST,M3.5.0,M10.5.0/3", "19:00", "19:00"},
                    ZoneCase{"posix_rule_of_its_own", "XXX-5CEST,M3.5.0,M10.5.0/3", "15:00", "15:00"},
                    ZoneCase{"rule_without_cest", "EST5EDT,M3.2.0,M11.1.0", "21:00", "21:00"},
                    ZoneCase{"utc_file", "UTC", "21:00", "21:00"}, ZoneCase{"empty", "", "21:00", "21:00"},
                    ZoneCase{"unknown_zone", "Europe/Atlantis", "21:00", "21:00", true},
                    ZoneCase{"broken_rule", "CET-1CEST,M3.5.0", "21:00", "21:00", true}),
    [](const testing::TestParamInfo<ZoneCase>& c) { return std::string(c.param.name); });

}  // namespace
