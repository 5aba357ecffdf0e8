/*
 * Runs feed::ParseDate over tables of date texts and compares each part of the result on its own:
 * the UTC instant, the fraction, the offset and the zone name. The RFC 822, ISO 8601 and French
 * tables all feed one test body through DateCase, while a second fixture takes bare texts that
 * must give no value. Expected instants are written as UTC text and converted by feedtest::Utc,
 * which relies on the C library, so a parser mistake cannot hide in the expectation. Adding a form
 * means adding a row.
 */
#include "feed/feed.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using feedtest::Utc;

// One text and everything that must be read from it. The instant already has the offset taken out,
// so a row states both: 15:04:05 at -0700 is 22:04:05Z with an offset of -25200.
struct DateCase {
  const char* text;
  const char* instant;  // UTC
  // The fraction beyond the whole second in instant.
  int nanoseconds;
  // Positive east of UTC. It is 0 both for UTC itself and for a text that names no zone.
  int offsetSeconds;
  // In capitals however the text writes it, so "cest" gives "CEST"; empty when the text has a
  // numeric offset or no zone.
  const char* zoneName;
};

class ParseDateTest : public testing::TestWithParam<DateCase> {};

// The rows also pin words with two meanings: in "mar. 12 mars 2024" the first word is the weekday
// mardi, while in "Mar 12 2024" it is the month of March.
TEST_P(ParseDateTest, ReadsInstantOffsetAndZone) {
  const DateCase& c = GetParam();
  const std::optional<utils::DateTime> t = feed::ParseDate(c.text);
  // Must stop the test here, because the lines below dereference the optional.
  ASSERT_TRUE(t.has_value()) << c.text;
  EXPECT_EQ(t->unixSeconds, Utc(c.instant)) << c.text;
  EXPECT_EQ(t->nanoseconds, c.nanoseconds) << c.text;
  EXPECT_EQ(t->offsetSeconds, c.offsetSeconds) << c.text;
  EXPECT_EQ(t->zoneName, c.zoneName) << c.text;
}

// In seconds, so an offset of +0530 is 5 * 3600 + 1800 = 19800.
constexpr int hour = 3600;

// Two-digit years fall in both centuries: 06 is 2006, 94 and 99 are 1994 and 1999. The weekday is
// not checked against the date: 5 September 2023 is read both as "Tue" and as "Thursday". A sign
// after GMT or UTC is an offset ahead of or behind it, so 15:04:05 GMT+0530 is 09:34:05Z, and the
// zone name is then empty. A remark in parentheses after the offset is ignored. A missing time
// means midnight, missing seconds mean 0, and a missing zone means UTC.
INSTANTIATE_TEST_SUITE_P(
    Rfc822, ParseDateTest,
    testing::Values(
        DateCase{"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T22:04:05Z", 0, -7 * hour, ""},
        DateCase{"Mon, 02 Jan 2006 15:04:05 MST", "2006-01-02T22:04:05Z", 0, -7 * hour, "MST"},
        DateCase{"02 Jan 2006 15:04 GMT", "2006-01-02T15:04:00Z", 0, 0, "GMT"},
        DateCase{"Mon, 2 Jan 06 15:04:05 +0200", "2006-01-02T13:04:05Z", 0, 2 * hour, ""},
        DateCase{"Fri, 31 Dec 99 23:59:59 UT", "1999-12-31T23:59:59Z", 0, 0, "UT"},
        DateCase{"Wed, 31 Dec 1969 23:59:59 GMT", "1969-12-31T23:59:59Z", 0, 0, "GMT"},
        DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z", 0, 0, "GMT"},
        DateCase{"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z", 0, 0, ""},
        DateCase{"Mon Jan 2 15:04:05 PST 2006", "2006-01-02T23:04:05Z", 0, -8 * hour, "PST"},
        DateCase{"Tue, 10 Jun 2003 04:00:00 EDT", "2003-06-10T08:00:00Z", 0, -4 * hour, "EDT"},
        DateCase{"Tue, 10 Jun 2003 04:00:00 cdt", "2003-06-10T09:00:00Z", 0, -5 * hour, "CDT"},
        DateCase{"mon, 02 JAN 2006 15:04:05 cest", "2006-01-02T13:04:05Z", 0, 2 * hour, "CEST"},
        DateCase{"Sat, 1 Jan 2000 00:00:00 MET", "1999-12-31T23:00:00Z", 0, 1 * hour, "MET"},
        DateCase{"Tue, 5 Sept 2023 10:00:00 +0100", "2023-09-05T09:00:00Z", 0, 1 * hour, ""},
        DateCase{"Thursday, 5 September 2023 10:00:00 BST", "2023-09-05T09:00:00Z", 0, 1 * hour, "BST"},
        DateCase{"Mon, 02 Jan 2006 15:04:05 -05:00", "2006-01-02T20:04:05Z", 0, -5 * hour, ""},
        DateCase{"Mon, 02 Jan 2006 15:04:05 +0000 (UTC)", "2006-01-02T15:04:05Z", 0, 0, ""},
        DateCase{"Mon, 02 Jan 2006 15:04:05 GMT+0530", "2006-01-02T09:34:05Z", 0, 5 * hour + 1800, ""},
        DateCase{"Mon, 02 Jan 2006 15:04:05 UTC-3", "2006-01-02T18:04:05Z", 0, -3 * hour, ""},
        DateCase{"Mon, 29 Feb 2016 10:00:00 Z", "2016-02-29T10:00:00Z", 0, 0, "Z"},
        DateCase{"Sat, 07 Sep. 2024 21:00:00.250 +0200", "2024-09-07T19:00:00Z", 250000000, 2 * hour, ""},
        DateCase{"June 3rd, 2024 at 9:15 AM", "2024-06-03T09:15:00Z", 0, 0, ""},
        DateCase{"Jan 2, 2006 3:04 PM", "2006-01-02T15:04:00Z", 0, 0, ""},
        DateCase{"12 Dec 2024", "2024-12-12T00:00:00Z", 0, 0, ""}));

INSTANTIATE_TEST_SUITE_P(
    Iso8601, ParseDateTest,
    testing::Values(DateCase{"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z", 0, 0, "Z"},
                    DateCase{"2006-01-02T15:04:05.999999999+01:00", "2006-01-02T14:04:05Z", 999999999, hour,
                             ""},
                    DateCase{"2019-10-12T07:20:50.52Z", "2019-10-12T07:20:50Z", 520000000, 0, "Z"},
                    DateCase{"2006-01-02T15:04:05.1234567891-0530", "2006-01-02T20:34:05Z", 123456789,
                             -(5 * hour + 1800), ""},
                    DateCase{"2006-01-02t15:04:05z", "2006-01-02T15:04:05Z", 0, 0, "Z"},
                    DateCase{"2006-01-02T15:04:05", "2006-01-02T15:04:05Z", 0, 0, ""},
                    DateCase{"2006-01-02 15:04:05", "2006-01-02T15:04:05Z", 0, 0, ""},
                    DateCase{"2006-01-02 15:04:05 +0200", "2006-01-02T13:04:05Z", 0, 2 * hour, ""},
                    DateCase{"2006-01-02", "2006-01-02T00:00:00Z", 0, 0, ""},
                    DateCase{"2006-01-02T15:04Z", "2006-01-02T15:04:00Z", 0, 0, "Z"},
                    DateCase{"2006-01-02T15:04:05+02", "2006-01-02T13:04:05Z", 0, 2 * hour, ""},
                    DateCase{"  2006-01-02T15:04:05-00:00 \n", "2006-01-02T15:04:05Z", 0, 0, ""}));

// The forms that French feeds write: day and month names in full or cut short, with or without
// the dot and the accents, in any case, with the French ordinal "1er" and the words "le" and "à".
INSTANTIATE_TEST_SUITE_P(
    French, ParseDateTest,
    testing::Values(
        DateCase{"lun., 15 janv. 2024 10:00:00 +0100", "2024-01-15T09:00:00Z", 0, hour, ""},
        DateCase{"Lun, 15 Jan 2024 10:00:00 +0100", "2024-01-15T09:00:00Z", 0, hour, ""},
        DateCase{"lundi 15 janvier 2024 10:00:00 +0100", "2024-01-15T09:00:00Z", 0, hour, ""},
        DateCase{"LUNDI 15 JANVIER 2024 10:00 CET", "2024-01-15T09:00:00Z", 0, hour, "CET"},
        DateCase{"mar., 13 févr. 2024 08:30:00 +0100", "2024-02-13T07:30:00Z", 0, hour, ""},
        DateCase{"Mar, 13 Fevr 2024 08:30:00 +0100", "2024-02-13T07:30:00Z", 0, hour, ""},
        DateCase{"mardi 13 février 2024 08:30:00 GMT", "2024-02-13T08:30:00Z", 0, 0, "GMT"},
        DateCase{"Mar, 13 FÉV 2024 08:30:00 +0100", "2024-02-13T07:30:00Z", 0, hour, ""},
        DateCase{"mer., 13 mars 2024 20:45:00 +0100", "2024-03-13T19:45:00Z", 0, hour, ""},
        DateCase{"mar. 12 mars 2024 20:45:00 +0100", "2024-03-12T19:45:00Z", 0, hour, ""},
        DateCase{"Mar 12 2024 20:45:00 GMT", "2024-03-12T20:45:00Z", 0, 0, "GMT"},
        DateCase{"jeu., 4 avr. 2024 12:00:00 +0200", "2024-04-04T10:00:00Z", 0, 2 * hour, ""},
        DateCase{"jeudi 4 avril 2024 12:00:00 +0200", "2024-04-04T10:00:00Z", 0, 2 * hour, ""},
        DateCase{"ven. 3 mai 2024 21:00:00 +0200", "2024-05-03T19:00:00Z", 0, 2 * hour, ""},
        DateCase{"sam., 15 juin 2024 15:00:00 +0200", "2024-06-15T13:00:00Z", 0, 2 * hour, ""},
        DateCase{"dim., 14 juil. 2024 17:40:00 +0200", "2024-07-14T15:40:00Z", 0, 2 * hour, ""},
        DateCase{"Dimanche 14 Juillet 2024 17:40:00 +0200", "2024-07-14T15:40:00Z", 0, 2 * hour, ""},
        DateCase{"jeu., 15 août 2024 10:00:00 +0200", "2024-08-15T08:00:00Z", 0, 2 * hour, ""},
        DateCase{"JEUDI 15 AOÛT 2024 10:00:00 +0200", "2024-08-15T08:00:00Z", 0, 2 * hour, ""},
        DateCase{"jeu, 15 aout 2024 10:00:00 +0200", "2024-08-15T08:00:00Z", 0, 2 * hour, ""},
        DateCase{"lun., 2 sept. 2024 09:00:00 +0200", "2024-09-02T07:00:00Z", 0, 2 * hour, ""},
        DateCase{"lundi 2 septembre 2024 09:00:00 +0200", "2024-09-02T07:00:00Z", 0, 2 * hour, ""},
        DateCase{"mar. 1 oct. 2024 18:00:00 +0200", "2024-10-01T16:00:00Z", 0, 2 * hour, ""},
        DateCase{"ven., 15 nov. 2024 20:00:00 +0100", "2024-11-15T19:00:00Z", 0, hour, ""},
        DateCase{"mer., 25 déc. 2024 00:00:00 +0100", "2024-12-24T23:00:00Z", 0, hour, ""},
        DateCase{"Mercredi 25 Décembre 2024 00:00:00 +0100", "2024-12-24T23:00:00Z", 0, hour, ""},
        DateCase{"Mer, 25 DEC 2024 00:00:00 +0100", "2024-12-24T23:00:00Z", 0, hour, ""},
        DateCase{"samedi 1er juin 2024 à 21:00:00 +0200", "2024-06-01T19:00:00Z", 0, 2 * hour, ""},
        DateCase{"le mardi 12 mars 2024 à 18:00 CET", "2024-03-12T17:00:00Z", 0, hour, "CET"},
        DateCase{"15 janvier 2024", "2024-01-15T00:00:00Z", 0, 0, ""},
        DateCase{"2 janvier 2006 15:04:05", "2006-01-02T15:04:05Z", 0, 0, ""}));

// The parameter is the bare text, as an absent result has no parts to compare.
class UnreadableDateTest : public testing::TestWithParam<const char*> {};

TEST_P(UnreadableDateTest, IsAbsent) {
  EXPECT_FALSE(feed::ParseDate(GetParam()).has_value()) << GetParam();
}

// A bad part must reject the whole text, not be rolled over: 30 Feb 2006 may not turn into 2
// March. 29 Feb 2015 fails because 2015 is no leap year, while the RFC 822 table reads the same
// day in 2016. Also refused are a missing year, an unknown zone, an offset of 25 hours, text left
// after the zone, an unclosed parenthesis, and 13:04 PM, which mixes both clocks. A plain number
// such as "12345" is not taken as a timestamp.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableDateTest,
    testing::Values(
        "", "   ", "not a date", "Tomorrow", "12345", "Mon, 30 Feb 2006 10:00:00 GMT",
        "Mon, 29 Feb 2015 10:00:00 GMT", "2006-13-01", "2006-02-30", "2006-01-02T25:00:00Z",
        "2006-01-02T15:60:00Z", "2006-01-02T15:04:05Zjunk", "2006-01-02T15:04:05+2500",
        "Mon, 02 Jan 2006 15:04:05 XYZ", "Mon, 02 Jan 2006 15:04:05 +2500", "Mon, 02 Jan 15:04:05 GMT",
        "Mon, 02 Foo 2006 15:04:05 GMT", "Mon, 02 Jan 2006 15:04:05 GMT (open", "Jan 2, 2006 13:04 PM",
        // "jui" is juin or juillet, a second month word, "ma" too short, the clock "10h00", a zone unknown
        "2 jui 2024 10:00:00 +0200", "mar., 13 févr. mars 2024 08:30:00", "lun. 15 ma 2024 10:00:00",
        "15 janvier 2024 à 10h00", "2 juin 2024 10:00:00 ÉTÉ"));

}  // namespace
