/*
 * Pins the exact text that the inspect commands print for tables, cells and times, and how a
 * command's argument is taken as a URL or a file. The table helper renders into a string, so
 * blanks and line feeds are compared too. The other tests run lists of values through one or two
 * functions each.
 */
#include "inspect/output.hpp"

#include "inspect/commands.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace inspect {
namespace {

std::string table(const Table& t) {
  std::ostringstream out;
  printTable(out, "Title", t);
  return out.str();
}

// The second column is seven characters wide because of "Créteil", so "name" gets three blanks of
// padding before the two that separate columns. The last column is not padded: no blanks follow
// "a", although its title is longer.
TEST(TableOutput, PadsColumnsToTheirWidestCellInCharacters) {
  // "é" is two bytes and one character: the columns line up on screen, not in bytes.
  EXPECT_EQ(table({{"id", "name", "note"}, {{"1", "Créteil", "a"}, {"22", "Lens", "b"}}}),
            "Title\n"
            "  id  name     note\n"
            "  1   Créteil  a\n"
            "  22  Lens     b\n");
}

// Without rows the column titles are left out as well.
TEST(TableOutput, SaysNoneForNoRows) {
  EXPECT_EQ(table({{"id"}, {}}), "Title\n  (none)\n");
}

TEST(TableOutput, CutsLongCellsAndKeepsPageTextOnOneLine) {
  const std::string longCell(maxCellWidth + 5, 'x');
  const std::string out = table({{"a", "b"}, {{longCell, "deux\nlignes\x01"}}});
  // A cell over the limit keeps maxCellWidth - 1 characters and ends in the ellipsis, three bytes
  // but one character, so it fills exactly maxCellWidth places.
  const std::string cut = std::string(maxCellWidth - 1, 'x') + "\xE2\x80\xA6";
  EXPECT_EQ(out,
            "Title\n  a" + std::string(maxCellWidth - 1, ' ') + "  b\n  " + cut + "  deux\\nlignes\\x01\n");
}

// Null becomes a dash, while an empty string and an empty array stay empty. An empty array element
// still gets its separator, so positions in the list remain visible.
TEST(CellText, WritesEachKindOfValue) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "-"},
      {"texte", "texte"},
      {"", ""},
      {42, "42"},
      {-3, "-3"},
      {Json::array({"Football", "Ligue 1"}), "Football | Ligue 1"},
      {Json::array({"", "b"}), " | b"},
      {Json::array(), ""},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(cellText(value), want) << value.dump();
  }
}

TEST(IsoTimes, WritesTheWallTimeAtTheInstantsOffsetAndInUtc) {
  struct Case {
    utils::DateTime t;
    std::string local;
    std::string utc;
  };
  // 2019-10-12T18:45:00Z
  const std::int64_t at = 1570905900;
  // The offset alone moves the wall time; the zone name is not written. -9000 seconds is -02:30,
  // so 18:45 becomes 16:15. Nineteen hours earlier is 23:45 UTC on the 11th, which at +01:00 is
  // already the 12th. Fractions are cut, not rounded: 1999 ns gives .000001, and 999 ns gives no
  // fraction at all.
  const std::vector<Case> cases = {
      {{at, 0, 7200, "CEST"}, "2019-10-12T20:45:00+02:00", "2019-10-12T18:45:00Z"},
      {{at, 0, 0, "UTC"}, "2019-10-12T18:45:00+00:00", "2019-10-12T18:45:00Z"},
      {{at, 0, -9000, ""}, "2019-10-12T16:15:00-02:30", "2019-10-12T18:45:00Z"},
      {{at - 19 * 3600, 0, 3600, "CET"}, "2019-10-12T00:45:00+01:00", "2019-10-11T23:45:00Z"},
      // The microseconds that the database keeps; below them nothing is stored.
      {{at, 250000000, 7200, "CEST"}, "2019-10-12T20:45:00.250000+02:00", "2019-10-12T18:45:00.250000Z"},
      {{at, 1999, 0, "UTC"}, "2019-10-12T18:45:00.000001+00:00", "2019-10-12T18:45:00.000001Z"},
      {{at, 999, 0, "UTC"}, "2019-10-12T18:45:00+00:00", "2019-10-12T18:45:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoTime(c.t), c.local);
    EXPECT_EQ(isoUtc(c.t), c.utc);
  }
}

// The scheme is matched without regard to case, must stand at the very start and needs both
// slashes. The text itself is handed on unchanged.
TEST(InputKind, FetchesHttpAndHttpsUrlsAndReadsEverythingElseAsAFile) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://www.scores.example/ligue-1/", true},
      {"http://127.0.0.1:8080/feed.xml", true},
      {"HTTPS://www.scores.example/", true},
      {"ftp://example.org/feed.xml", false},
      {"pages/week.html", false},
      {"./https://not-a-url", false},
      {"https:/one-slash", false},
      {"", false},
  };
  for (const auto& [target, isUrl] : cases) {
    EXPECT_EQ(classify(target).isUrl, isUrl) << target;
    EXPECT_EQ(classify(target).text, target);
  }
}

}  // namespace
}  // namespace inspect
