/*
 * Checks time zones read from four origins: the system's zone files, values of TZ, POSIX rules and
 * hand-made TZif bytes. Most tests build a tz::Zone and ask PeriodAt for the offset, daylight
 * saving flag and abbreviation at an instant in UTC seconds. Tests that name real zones need the
 * files under /usr/share/zoneinfo/, while those using tzif::Builder make their own data. Broken
 * TZif data must give an error, whereas an unusable TZ value must give UTC and be reported.
 */
#include "tz/zone.hpp"

#include "unit/tz/tzif_builder.hpp"
#include "utils/datetime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The trailing slash matters, since zone names are appended as they are.
const std::string zoneInfo = "/usr/share/zoneinfo/";

// Seconds since 1970 for a civil time at offset 0; for example utc(2021, 3, 28, 1) is 1616893200.
// The defaults mean midnight.
std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return utils::FromCivil(utils::CivilTime{y, mo, d, h, mi, s}, 0);
}

// On failure the test is marked failed but goes on with UTC, so callers always get a usable zone.
// The streamed text is evaluated only when the check fails, so error() is not asked of a good
// result.
tz::Zone load(const std::string& name) {
  auto z = tz::Zone::LoadFile(zoneInfo + name);
  EXPECT_TRUE(z.ok()) << z.error().message;
  return z.ok() ? std::move(*z) : tz::Zone::Utc();
}

struct AtCase {
  const char* zone;
  std::int64_t at;
  // Seconds east of UTC, so New York's are negative.
  std::int32_t offset;
  bool isDst;
  const char* abbreviation;
};

TEST(Zone, PeriodAtInstantsOfTheSystemZones) {
  // A transition takes effect at its own second: Paris is still on CET at 00:59:59 UTC and on CEST
  // at 01:00:00. The offset 561 is 9 minutes 21 seconds.
  const AtCase cases[] = {
      {"Europe/Paris", utc(2021, 1, 10, 12), 3600, false, "CET"},
      {"Europe/Paris", utc(2021, 7, 10, 12), 7200, true, "CEST"},
      // The change of 28 March 2021 at 01:00 UTC, one second before and at it.
      {"Europe/Paris", utc(2021, 3, 28, 0, 59, 59), 3600, false, "CET"},
      {"Europe/Paris", utc(2021, 3, 28, 1), 7200, true, "CEST"},
      {"Europe/Paris", utc(2021, 10, 31, 0, 59, 59), 7200, true, "CEST"},
      {"Europe/Paris", utc(2021, 10, 31, 1), 3600, false, "CET"},
      // Long after the last transition of any build of the data: the footer rule.
      {"Europe/Paris", utc(2100, 7, 1), 7200, true, "CEST"},
      {"Europe/Paris", utc(2100, 12, 1), 3600, false, "CET"},
      // Before the first transition: the first local time type, Paris mean time of 1891.
      {"Europe/Paris", utc(1800, 1, 1), 561, false, "LMT"},
      {"America/New_York", utc(2021, 7, 1), -4 * 3600, true, "EDT"},
      {"America/New_York", utc(2021, 12, 1), -5 * 3600, false, "EST"},
      {"America/New_York", utc(2090, 7, 1), -4 * 3600, true, "EDT"},
      {"UTC", utc(2021, 7, 1), 0, false, "UTC"},
      {"UTC", utc(1900, 1, 1), 0, false, "UTC"},
  };
  for (const AtCase& c : cases) {
    const tz::Period p = load(c.zone).PeriodAt(c.at);
    EXPECT_EQ(p.offsetSeconds, c.offset) << c.zone << " " << c.at;
    EXPECT_EQ(p.isDst, c.isDst) << c.zone << " " << c.at;
    EXPECT_EQ(p.abbreviation, c.abbreviation) << c.zone << " " << c.at;
  }
}

TEST(Zone, ParisListsCentralEuropeanPeriods) {
  const tz::Zone paris = load("Europe/Paris");
  ASSERT_FALSE(paris.Periods().empty());
  EXPECT_EQ(paris.Periods().front().abbreviation, "LMT");
  bool cet = false;
  bool cest = false;
  for (const tz::Period& p : paris.Periods()) {
    // Whole periods are compared, wherever they stand in the list, because only the place of the
    // first one is checked here.
    cet = cet || (p == tz::Period{3600, false, "CET"});
    cest = cest || (p == tz::Period{7200, true, "CEST"});
  }
  EXPECT_TRUE(cet);
  EXPECT_TRUE(cest);
  ASSERT_TRUE(paris.Footer().has_value());
  EXPECT_EQ(paris.Footer()->Standard().abbreviation, "CET");
}

// The footer rule must agree with the compiled transitions wherever both describe the same years.
TEST(Zone, FooterAgreesWithTheTransitionsOfRecentYears) {
  // Sydney adds a southern zone, whose daylight saving time runs across the new year.
  for (const char* name : {"Europe/Paris", "America/New_York", "Australia/Sydney"}) {
    const tz::Zone z = load(name);
    ASSERT_TRUE(z.Footer().has_value()) << name;
    int checked = 0;
    for (const tz::Transition& t : z.Transitions()) {
      // The footer holds a single rule, and changes made under earlier rules need not match it, so
      // older transitions are skipped.
      if (t.at < utc(2008, 1, 1)) {
        continue;
      }
      // Both sides of each change are compared: the period that starts at t.at, found through its
      // index into Periods(), and the one still in force a second before.
      EXPECT_EQ(z.Footer()->PeriodAt(t.at), z.Periods()[t.period]) << name << " " << t.at;
      EXPECT_EQ(z.Footer()->PeriodAt(t.at - 1), z.PeriodAt(t.at - 1)) << name << " " << t.at;
      ++checked;
    }
    // A slim build stops early; a fat build has every change up to 2037.
    if (z.Transitions().back().at > utc(2030, 1, 1)) {
      // With two changes a year, the years 2008 to 2029 alone give 44.
      EXPECT_GT(checked, 40) << name;
    }
  }
}

// What a value of TZ must give: the zone's name, its offset and abbreviation in January and in
// July 2021, and whether the value is reported as unusable.
struct TzCase {
  // nullopt stands for an unset TZ, which is not the same as an empty one.
  std::optional<std::string> tz;
  std::string name;
  tz::Period january;
  tz::Period july;
  bool unusable = false;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TzCase. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const TzCase& c, std::ostream* os) {
  *os << (c.tz ? "TZ=\"" + *c.tz + "\"" : std::string("TZ unset"));
}

class ReadTzTest : public testing::TestWithParam<TzCase> {};

TEST_P(ReadTzTest, ReadsTheValueAsTheCLibraryDoes) {
  const TzCase& c = GetParam();
  // The view refers to the string inside the parameter, which lives as long as the test runs.
  const tz::Reading r = tz::ReadTz(c.tz ? std::optional<std::string_view>(*c.tz) : std::nullopt);
  EXPECT_EQ(r.zone.Name(), c.name);
  EXPECT_EQ(r.zone.PeriodAt(utc(2021, 1, 15)), c.january);
  EXPECT_EQ(r.zone.PeriodAt(utc(2021, 7, 15)), c.july);
  EXPECT_EQ(r.unusable.has_value(), c.unusable);
  if (c.unusable) {
    // The refused value is reported exactly as given, although the zone itself is named UTC.
    EXPECT_EQ(*r.unusable, *c.tz);
  }
}

const tz::Period utcPeriod{0, false, "UTC"};
const tz::Period cet{3600, false, "CET"};
const tz::Period cest{7200, true, "CEST"};

// POSIX offsets count westwards, the reverse of offsetSeconds: "CET-1" is 3600, and "<+0530>-5:30"
// is 5 * 3600 + 30 * 60 = 19800. Daylight saving time without an offset of its own is one hour
// ahead, so AEDT is 39600 against 36000. A leading ":" is dropped from the zone's name. A folder,
// a device, a rule with only one change date and a rule with trailing text are all refused.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadTzTest,
    testing::Values(
        // Files: a zone name under the zone folder, with or without ":", and an absolute path.
        TzCase{"Europe/Paris", "Europe/Paris", cet, cest}, TzCase{":Europe/Paris", "Europe/Paris", cet, cest},
        TzCase{zoneInfo + "America/New_York",
               zoneInfo + "America/New_York",
               {-18000, false, "EST"},
               {-14400, true, "EDT"}},
        TzCase{"EST5EDT", "EST5EDT", {-18000, false, "EST"}, {-14400, true, "EDT"}},
        // Empty, or ":" alone: UTC, as meant.
        TzCase{"", "UTC", utcPeriod, utcPeriod}, TzCase{":", "UTC", utcPeriod, utcPeriod},
        // POSIX rules, which no file is named after.
        TzCase{"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", cet, cest},
        TzCase{":CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", cet, cest},
        TzCase{"<+0530>-5:30", "<+0530>-5:30", {19800, false, "+0530"}, {19800, false, "+0530"}},
        TzCase{"AEST-10AEDT,M10.1.0,M4.1.0/3",
               "AEST-10AEDT,M10.1.0,M4.1.0/3",
               {39600, true, "AEDT"},
               {36000, false, "AEST"}},
        TzCase{"UTC0", "UTC0", {0, false, "UTC"}, {0, false, "UTC"}},
        // Neither a zone nor a rule: UTC, and the value is named.
        TzCase{"Europe/Atlantis", "UTC", utcPeriod, utcPeriod, true},
        TzCase{"Europe", "UTC", utcPeriod, utcPeriod, true},
        TzCase{"/dev/null", "UTC", utcPeriod, utcPeriod, true},
        TzCase{"CET-1CEST,M3.5.0", "UTC", utcPeriod, utcPeriod, true},
        TzCase{"CET-1CEST,M3.5.0,M10.5.0/3x", "UTC", utcPeriod, utcPeriod, true}));

// Unset, the zone is /etc/localtime's, named after the zone it links to.
TEST(ReadTz, UnsetReadsTheHostsZone) {
  const tz::Reading r = tz::ReadTz(std::nullopt);
  auto localtime = tz::Zone::LoadFile("/etc/localtime");
  // A host whose /etc/localtime cannot be loaded is expected to be on UTC.
  EXPECT_EQ(r.zone.Periods(), localtime.ok() ? localtime->Periods() : tz::Zone::Utc().Periods());
  EXPECT_NE(r.zone.Name(), "Local");
  std::error_code failed;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", failed).string();
  // Where /etc/localtime is not a link, read_symlink sets the error code and the name is not
  // compared.
  if (!failed && target.find("zoneinfo/") != std::string::npos) {
    // 9 is the length of "zoneinfo/", so a link to "/usr/share/zoneinfo/Europe/Paris" gives
    // "Europe/Paris".
    EXPECT_EQ(target.substr(target.rfind("zoneinfo/") + 9), r.zone.Name());
  }
  EXPECT_FALSE(r.unusable.has_value());
}

// A zone name is looked up in the folder that TZDIR gives.
TEST(ReadTz, LooksNamesUpInTheZoneFolder) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::string folder = testing::TempDir() + "zones-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder + "/Test");
  tzif::Builder b;
  b.types = {{4 * 3600, false, 0}};
  // The explicit length keeps the closing NUL, at which the plain constructor would stop.
  b.abbreviations = std::string("TST\0", 4);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ReadTz opens it.
  std::ofstream(folder + "/Test/Zone", std::ios::binary) << b.V1();
  const tz::Reading r = tz::ReadTz("Test/Zone", folder);
  EXPECT_EQ(r.zone.Name(), "Test/Zone");
  EXPECT_EQ(r.zone.PeriodAt(0), (tz::Period{4 * 3600, false, "TST"}));
  // The given folder replaces the system's one, so a real zone that is missing from it is
  // unusable.
  EXPECT_TRUE(tz::ReadTz("Europe/Paris", folder).unusable.has_value());
  std::filesystem::remove_all(folder);
}

// "XXX-5" is five hours east, and CEST follows one hour ahead at 6 * 3600. The zone has no
// transitions, as the rule alone describes it.
TEST(FromRule, HasThePeriodsOfTheRule) {
  auto rule = tz::PosixRule::Parse("XXX-5CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rule.ok());
  const tz::Zone z = tz::Zone::FromRule(*rule, "rule");
  EXPECT_EQ(z.Periods(), (std::vector<tz::Period>{{5 * 3600, false, "XXX"}, {6 * 3600, true, "CEST"}}));
  EXPECT_TRUE(z.Transitions().empty());
  ASSERT_TRUE(tz::Zone::FromRule(*tz::PosixRule::Parse("EST5"), "EST5").Periods().size() == 1);
}

// A valid zone that the tests below use as it is or spoil in one place. Type 0 holds before 1000,
// type 1 from 1000 and type 2 from 2000. The last number of each type is a byte position in the
// abbreviations, where three letters and a NUL put the names at 0, 4 and 8.
tzif::Builder smallZone() {
  tzif::Builder b;
  b.times = {1000, 2000};
  b.indices = {1, 2};
  b.types = {{-3600, false, 0}, {3600, false, 4}, {7200, true, 8}};
  b.abbreviations = std::string("AAA\0BBB\0CCC\0", 12);
  return b;
}

TEST(FromTzif, ReadsAHandMadeVersionOneFile) {
  auto z = tz::Zone::FromTzif(smallZone().V1(), "small");
  ASSERT_TRUE(z.ok()) << z.error().message;
  EXPECT_EQ(z->Periods(),
            (std::vector<tz::Period>{{-3600, false, "AAA"}, {3600, false, "BBB"}, {7200, true, "CCC"}}));
  EXPECT_EQ(z->Transitions(), (std::vector<tz::Transition>{{1000, 1}, {2000, 2}}));
  EXPECT_FALSE(z->Footer().has_value());
  EXPECT_EQ(z->PeriodAt(999).abbreviation, "AAA");
  EXPECT_EQ(z->PeriodAt(1000).abbreviation, "BBB");
  EXPECT_EQ(z->PeriodAt(1999).abbreviation, "BBB");
  // After the last transition without a footer, the last transition's type stays.
  EXPECT_EQ(z->PeriodAt(utc(2100, 1, 1)).abbreviation, "CCC");
}

TEST(FromTzif, UsesTheSixtyFourBitPartAndTheFooter) {
  tzif::Builder b = smallZone();
  b.times = {-(std::int64_t{1} << 40), 1000};  // the first time does not fit 32 bits
  // The footer takes over after the last transition, at 1000, so 2021 gives XXX and YYY rather
  // than type 2's CCC. Instants before that still use the types of the file.
  auto z = tz::Zone::FromTzif(b.V2("XXX-1YYY,M3.5.0,M10.5.0/3"), "small");
  ASSERT_TRUE(z.ok()) << z.error().message;
  EXPECT_EQ(z->Transitions().front().at, -(std::int64_t{1} << 40));
  EXPECT_EQ(z->PeriodAt(-(std::int64_t{1} << 41)).abbreviation, "AAA");
  EXPECT_EQ(z->PeriodAt(500).abbreviation, "BBB");
  EXPECT_EQ(z->PeriodAt(utc(2021, 7, 1)), (tz::Period{7200, true, "YYY"}));
  EXPECT_EQ(z->PeriodAt(utc(2021, 1, 1)), (tz::Period{3600, false, "XXX"}));
}

// Each input has one defect and must be refused with its own message. Index 3 is one past the
// three types, and abbreviation index 40 lies beyond the 12 bytes of names.
TEST(FromTzif, RefusesBrokenData) {
  tzif::Builder outOfRange = smallZone();
  outOfRange.indices = {1, 3};
  tzif::Builder badAbbreviation = smallZone();
  badAbbreviation.types[0].abbreviationIndex = 40;
  tzif::Builder noTypes;
  tzif::Builder unordered = smallZone();
  unordered.times = {2000, 1000};
  const std::string full = smallZone().V1();
  const std::pair<std::string, const char*> cases[] = {
      {"", "not a TZif file"},
      {"TZjf" + full.substr(4), "not a TZif file"},
      {full.substr(0, full.size() - 1), "data cut short"},
      {smallZone().V2("CET-1CEST").substr(0, 60), "data cut short"},
      {outOfRange.V1(), "transition to an unknown local time type"},
      {badAbbreviation.V1(), "abbreviation index out of range"},
      {noTypes.V1(), "no local time type"},
      {unordered.V1(), "transitions out of order"},
      {smallZone().V2("1CET"), "invalid time zone rule"},
  };
  for (const auto& [bytes, message] : cases) {
    auto z = tz::Zone::FromTzif(bytes, "broken");
    ASSERT_FALSE(z.ok()) << message;
    // Looks for the text within the message, which may say more around it.
    EXPECT_NE(z.error().message.find(message), std::string::npos) << z.error().message;
  }
}

TEST(Local, IsTheSameZoneOnEveryCall) {
  // Comparing addresses shows that both calls refer to one object, not to two equal zones.
  EXPECT_EQ(&tz::Local(), &tz::Local());
}

}  // namespace
