/*
 * Checks PosixRule, which parses a POSIX TZ string and tells the offset, abbreviation and summer
 * flag in force at an instant. Most cases come in pairs, one second before a change and at the
 * change itself, because that is where a wrong week, time or sign shows. A second test lists texts
 * that Parse must refuse.
 */
#include "tz/posix_rule.hpp"

#include "utils/datetime.hpp"

#include <gtest/gtest.h>

namespace {

std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return utils::FromCivil(utils::CivilTime{y, mo, d, h, mi, s}, 0);
}

struct RuleCase {
  const char* rule;
  std::int64_t at;
  // Seconds east of UTC, the opposite sign of the rule text: CET-1 is 3600 and EST5 is -18000.
  std::int32_t offset;
  const char* abbreviation;
};

// A change time is local to the period that is ending, and 02:00 when none is given. So M3.5.0 is
// 02:00 CET and M10.5.0/3 is 03:00 CEST, both 01:00 UTC. In New York 02:00 is 07:00 UTC in March
// but 06:00 in November. Summer time is one hour ahead unless the rule gives its own offset.
TEST(PosixRule, PeriodAtInstants) {
  // J80 counts from 1 and skips 29 February, so it is 21 March in every year; midnight there at
  // +3:30 is 20:30 UTC the day before. A bare 59 counts from 0 and includes the leap day, so in
  // 2020 it is 29 February. For J365/25, 25:00 EDT on 31 December is 05:00 UTC on 1 January, the
  // instant of 00:00 EST when summer time starts again, so no gap is left.
  const RuleCase cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 0, 59, 59), 3600, "CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 1), 7200, "CEST"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 0, 59, 59), 7200, "CEST"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 1), 3600, "CET"},
      // Week 5 is the last: March 2026 has four Sundays after the 1st, the last on the 29th.
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 3, 29, 0, 59, 59), 3600, "CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 3, 29, 1), 7200, "CEST"},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2021, 3, 14, 6, 59, 59), -5 * 3600, "EST"},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2021, 3, 14, 7), -4 * 3600, "EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2021, 11, 7, 5, 59, 59), -4 * 3600, "EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2021, 11, 7, 6), -5 * 3600, "EST"},
      // Without a rule the US changes apply.
      {"EST5EDT", utc(2021, 3, 14, 7), -4 * 3600, "EDT"},
      // Southern summer across the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2021, 1, 15), 11 * 3600, "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2021, 7, 15), 10 * 3600, "AEST"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2021, 12, 15), 11 * 3600, "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2021, 4, 3, 15, 59, 59), 11 * 3600, "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2021, 4, 3, 16), 10 * 3600, "AEST"},
      // Quoted names, explicit summer offset with minutes, Julian days with and without 29 February.
      {"<+0330>-3:30<+0430>-4:30,J80/0,J264/0", utc(2020, 3, 20, 20, 29, 59), 12600, "+0330"},
      {"<+0330>-3:30<+0430>-4:30,J80/0,J264/0", utc(2020, 3, 20, 20, 30), 16200, "+0430"},
      {"XXX0YYY,59,300", utc(2020, 2, 29, 1, 59, 59), 0, "XXX"},
      {"XXX0YYY,59,300", utc(2020, 2, 29, 2), 3600, "YYY"},
      {"<-03>3", utc(2021, 7, 1), -3 * 3600, "-03"},
      {"UTC0", utc(2021, 7, 1), 0, "UTC"},
      // A summer time the whole year, written with a change at 25:00 of the last day.
      {"EST5EDT,0/0,J365/25", utc(2021, 1, 1, 12), -4 * 3600, "EDT"},
      {"EST5EDT,0/0,J365/25", utc(2021, 12, 31, 23), -4 * 3600, "EDT"},
  };
  for (const RuleCase& c : cases) {
    auto rule = tz::PosixRule::Parse(c.rule);
    ASSERT_TRUE(rule.ok()) << rule.error().message;
    const tz::Period p = rule->PeriodAt(c.at);
    EXPECT_EQ(p.offsetSeconds, c.offset) << c.rule << " at " << c.at;
    EXPECT_EQ(p.abbreviation, c.abbreviation) << c.rule << " at " << c.at;
    // This works because each rule here gives its two periods different abbreviations; a rule
    // without summer time always gives the standard one.
    EXPECT_EQ(p.isDst, p.abbreviation != rule->Standard().abbreviation) << c.rule;
  }
}

TEST(PosixRule, RefusesTextThatIsNoRule) {
  // The numbers sit just past their ranges: month 13, week 6, weekday 7, J0, day 366 and minute
  // 60. Others have a name under three letters, no offset, a missing change date or text left over
  // at the end.
  for (const char* text : {"", "CE-1", "CET", "CET-1CEST,", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0",
                           "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J100",
                           "CET-1CEST,M3.5.0,M10.5.0/3x", "<AB>1", "CET-1CEST,366,10", "CET-1:60"}) {
    EXPECT_FALSE(tz::PosixRule::Parse(text).ok()) << text;
  }
}

}  // namespace
