/*
 * Checks character counting, cell fitting and table layout against fixed expected strings.
 * Accented letters, the ellipsis and broken UTF-8 are used on purpose, because their byte counts
 * differ from their character counts or have no valid reading. The table cases render a whole
 * table, split it into lines and compare those lines exactly, blanks included.
 */
#include "table.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace demo {
namespace {

TEST(CharacterCount, CountsCodePointsAndBadBytesAsOne) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"Lyon", 4},
      {"Saint-Étienne", 13},
      {"…", 1},
      {"\xff", 1},
      {"a\xc3", 2},   // a sequence cut at the end of the text
      {"\xc3(b", 3},  // a lead byte followed by no continuation byte
      {"\xf0\x9f\x8f\x89", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharacterCount(c.text), c.count) << c.text;
  }
}

TEST(Fit, CutsLongTextByCharactersAndMarksTheCut) {
  // The ellipsis counts towards the width: at width 7, six characters of "Saint-Étienne" stay and
  // the mark is the seventh.
  const struct {
    std::string text;
    std::size_t width;
    std::string fitted;
  } cases[] = {
      {"Saint-Étienne", 13, "Saint-Étienne"},
      {"Saint-Étienne", 7, "Saint-…"},
      {"Saint-Étienne", 8, "Saint-É…"},
      {"ab", 1, "…"},
      {"ab", 0, ""},
      {"deux\nlignes\tet\rtab", 30, "deux lignes et tab"},
      {"\xff\xff\xff", 2, "\xff…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fit(c.text, c.width), c.fitted) << c.text << " in " << c.width;
  }
}

// getline drops the line feeds and yields no extra entry after a final one, so these tests do not
// show whether the rendered text ends with a line feed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

TEST(Table, AlignsColumnsByCharactersNotBytes) {
  Table table({{"Équipe", 20}, {"Ville", 20}});
  table.Add({"Évian", "Thonon"});
  table.Add({"Paris SG", "Paris"});
  const auto lines = linesOf(table.Render());
  ASSERT_EQ(lines.size(), 4u);
  // "Paris SG" makes the first column 8 wide, so "Équipe" gets two blanks of padding and two of
  // gap. Counting É as two bytes would leave one blank too few.
  EXPECT_EQ(lines[0], "Équipe    Ville");
  EXPECT_EQ(lines[1], "--------  ------");
  EXPECT_EQ(lines[2], "Évian     Thonon");
  EXPECT_EQ(lines[3], "Paris SG  Paris");
}

TEST(Table, KeepsColumnsWithinTheirMaximumAndFillsShortRows) {
  Table table({{"#", 4}, {"Titre", 10}, {"Erreur", 20}});
  table.Add({"1", "Un titre bien trop long pour la colonne"});
  table.Add({"12", "Court", "unknown link host", "cellule en trop"});
  const auto lines = linesOf(table.Render());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "#   Titre       Erreur");
  // Nine characters, the last a blank, and the ellipsis fill the maximum of 10. The missing third
  // cell leaves no trailing blanks.
  EXPECT_EQ(lines[2], "1   Un titre …");
  EXPECT_EQ(lines[3], "12  Court       unknown link host");
  EXPECT_EQ(table.Size(), 2u);
}

}  // namespace
}  // namespace demo
