/*
 * Checks the two readers that turn the text of schedule pages into times. ParseDateRow takes a
 * written-out date and gives midnight UTC; ParseStartText takes a date, a time and a zone
 * abbreviation and gives an instant expressed in the zone passed to it. Both have a table of
 * accepted and a table of refused texts, with expected instants computed by utc. Zones are loaded
 * from the host's zone files, except one with an unusual history that is built in memory.
 */
#include "match/pages.hpp"
#include "unit/tz/tzif_builder.hpp"
#include "utils/datetime.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0) {
  return utils::FromCivil(utils::CivilTime{y, mo, d, h, mi, 0}, 0);
}

// A zone that cannot be loaded marks the test as failed, and UTC is returned so that the caller
// still has a zone to work with.
tz::Zone system(const char* name) {
  auto z = tz::Zone::LoadFile(std::string("/usr/share/zoneinfo/") + name);
  EXPECT_TRUE(z.ok()) << z.error().message;
  return z.ok() ? std::move(*z) : tz::Zone::Utc();
}

// Letter case is ignored and several blanks may stand between the words, but the names must be
// English.
TEST(ParseDateRow, ReadsMidnightUtcOfTheDate) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"saturday 09 january 2021", utc(2021, 1, 9)},
      {"Saturday 09 January 2021", utc(2021, 1, 9)},
      {"SUNDAY 29 FEBRUARY 2020", utc(2020, 2, 29)},
      {"sunday  10   january    2021", utc(2021, 1, 10)},
      // The weekday need not agree with the date.
      {"monday 12 october 2019", utc(2019, 10, 12)},
      {"wednesday 31 december 1999", utc(1999, 12, 31)},
  };
  for (const auto& [text, instant] : cases) {
    auto date = match::ParseDateRow(text);
    ASSERT_TRUE(date.ok()) << text << ": " << date.error().message;
    EXPECT_EQ(*date, (utils::DateTime{instant, 0, 0, "UTC"})) << text;
  }
}

// The day needs two digits, the year four, and only plain blanks separate the words. The date must
// exist, so 29 February is refused for 2021 though accepted above for 2020.
TEST(ParseDateRow, RefusesAnythingElse) {
  for (const char* text : {
           "saturday 9 january 2021",
           "saturday 009 january 2021",
           "saturday 09 january 2021 ",
           "saturday 09 january 2021 x",
           "saturday 09 january 20211",
           "saturday 09 january 21",
           "saturday\t09 january 2021",
           "saturday\n09 january 2021",
           "saturday\u00A009 january 2021",
           "saturday09 january 2021",
           "samedi 09 janvier 2021",
           "sat 09 january 2021",
           "saturday 09 jan 2021",
           "saturday 29 february 2021",
           "saturday 31 april 2021",
           "saturday 00 january 2021",
           " saturday 09 january 2021",
           "",
       }) {
    auto date = match::ParseDateRow(text);
    EXPECT_FALSE(date.ok()) << text;
    if (!date.ok()) {
      EXPECT_NE(date.error().message.find("<Weekday> <DD> <Month> <YYYY>"), std::string::npos);
    }
  }
}

// A raw line feed quoted in the message would split it over two log lines.
TEST(ParseDateRow, KeepsControlCharactersOutOfItsMessage) {
  auto date = match::ParseDateRow("saturday\n09 january 2021");
  ASSERT_FALSE(date.ok());
  EXPECT_EQ(date.error().message.find('\n'), std::string::npos) << date.error().message;
  // Escaped as every other outside text in the log is.
  EXPECT_NE(date.error().message.find("\"saturday\\n09 january 2021\""), std::string::npos)
      << date.error().message;
}

// offset and zoneName are the ones in effect at the instant, which may differ from the
// abbreviation in the text.
struct StartCase {
  const char* zone;  // below /usr/share/zoneinfo
  const char* text;
  std::int64_t instant;
  std::int32_t offset;
  const char* zoneName;
};

// The kick-offs of the site are always written "CEST": a Central European host reads them at
// +02:00 all year, a host whose zone has no such name at +00:00.
TEST(ParseStartText, ResolvesTheAbbreviationInTheLocalZone) {
  // 13:00 CEST is 11:00 UTC all year, but in January the Paris result carries +01:00 and "CET". On
  // 31 October 02:30 occurs twice, and CEST selects the first, 00:30 UTC. On 28 March 02:30 is
  // skipped by the Paris clock, yet at +02:00 it is 00:30 UTC, still before the change. Where the
  // zone lacks the name, offset 0 is used and the written name is kept.
  const StartCase cases[] = {
      {"Europe/Paris", "2021-07-10 13:00 CEST", utc(2021, 7, 10, 11), 7200, "CEST"},
      {"Europe/Paris", "2021-01-09 13:00 CEST", utc(2021, 1, 9, 11), 3600, "CET"},
      {"Europe/Paris", "2021-01-09 9:05 CEST", utc(2021, 1, 9, 7, 5), 3600, "CET"},
      {"Europe/Paris", "2021-01-09   00:00   CEST", utc(2021, 1, 8, 22), 3600, "CET"},
      {"Europe/Paris", "2021-10-31 02:30 CEST", utc(2021, 10, 31, 0, 30), 7200, "CEST"},
      {"Europe/Paris", "2021-03-28 02:30 CEST", utc(2021, 3, 28, 0, 30), 3600, "CET"},
      {"UTC", "2021-07-10 13:00 CEST", utc(2021, 7, 10, 13), 0, "CEST"},
      {"UTC", "2021-01-09 13:00 CEST", utc(2021, 1, 9, 13), 0, "CEST"},
      {"America/New_York", "2021-07-10 13:00 CEST", utc(2021, 7, 10, 13), 0, "CEST"},
      // A name the zone does have, in winter and summer.
      {"America/New_York", "2021-07-10 13:00 EDT", utc(2021, 7, 10, 17), -4 * 3600, "EDT"},
      {"America/New_York", "2021-01-09 13:00 EDT", utc(2021, 1, 9, 17), -5 * 3600, "EST"},
  };
  for (const StartCase& c : cases) {
    auto start = match::ParseStartText(c.text, system(c.zone));
    ASSERT_TRUE(start.ok()) << c.text << ": " << start.error().message;
    EXPECT_EQ(*start, (utils::DateTime{c.instant, 0, c.offset, c.zoneName})) << c.zone << " " << c.text;
  }
}

// A zone that knows "CEST" first as +03:00 (an old wartime period) and later as +02:00.
tz::Zone twoSummerTimes() {
  tzif::Builder b;
  // The explicit length keeps the zero bytes inside the string. The names start at 0, 4 and 9, the
  // last number of each type below, so types 1 and 3 are both called "CEST".
  b.abbreviations = std::string("LMT\0CEST\0CET\0", 13);
  b.types = {{0, false, 0}, {3 * 3600, true, 4}, {3600, false, 9}, {2 * 3600, true, 4}};
  // Each time switches to the type at the same place in indices: +03:00 from 1940, CET from 1945,
  // +02:00 for the summer of 2021, then CET again.
  b.times = {utc(1940, 6, 1), utc(1945, 9, 1), utc(2021, 3, 28, 1), utc(2021, 10, 31, 1)};
  b.indices = {1, 2, 3, 2};
  auto z = tz::Zone::FromTzif(b.V1(), "two summer times");
  EXPECT_TRUE(z.ok()) << z.error().message;
  return z.ok() ? std::move(*z) : tz::Zone::Utc();
}

// In July, 13:00 tried at +03:00 is 10:00 UTC, when the +02:00 period is in effect, so the answer
// is 11:00 UTC. In January the same trial finds CET in effect, and the +03:00 reading, 10:00 UTC,
// stands.
TEST(ParseStartText, PrefersThePeriodInEffectOverTheFirstOfTheName) {
  const tz::Zone zone = twoSummerTimes();
  // Under +03:00 the summer wall time lands in the +02:00 summer, which is in effect: its offset.
  auto summer = match::ParseStartText("2021-07-10 13:00 CEST", zone);
  ASSERT_TRUE(summer.ok()) << summer.error().message;
  EXPECT_EQ(*summer, (utils::DateTime{utc(2021, 7, 10, 11), 0, 7200, "CEST"}));
  // In winter no period of the name is in effect: the first one in the list gives the offset.
  auto winter = match::ParseStartText("2021-01-09 13:00 CEST", zone);
  ASSERT_TRUE(winter.ok()) << winter.error().message;
  EXPECT_EQ(*winter, (utils::DateTime{utc(2021, 1, 9, 10), 0, 3600, "CET"}));
}

// The hour may have one digit but not three, minutes need two, and the abbreviation must be in
// capitals. The text with two blanks and no time is what the page reader builds for a row without
// a time cell.
TEST(ParseStartText, RefusesTextOutsideTheLayout) {
  const tz::Zone paris = system("Europe/Paris");
  for (const char* text : {
           "2021-01-09 20h45 CEST",
           "2021-01-09  CEST",
           "2021-01-09 24:00 CEST",
           "2021-01-09 12:60 CEST",
           "2021-01-09 12:5 CEST",
           "2021-01-09 123:00 CEST",
           "2021-01-09 12:00 CEST x",
           "2021-02-30 12:00 CEST",
           "2021-13-09 12:00 CEST",
           "2021-1-09 12:00 CEST",
           "2021-01-09 12:00",
           "2021-01-09 12:00:00 CEST",
           "2021-01-09 reporté CEST",
           "2021-01-0912:00 CEST",
           "2021-01-09 12:00CEST",
           "2021-01-09 12:00 cest",
           "2021-01-09 --\xC2\xA0:\xC2\xA0-- CEST",
       }) {
    auto start = match::ParseStartText(text, paris);
    EXPECT_FALSE(start.ok()) << text;
  }
}

}  // namespace
