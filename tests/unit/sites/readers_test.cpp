#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sites {
namespace {

struct WeekCase {
  const char* value;
  bool namesWeek;
  const char* year;
  const char* week;
};

TEST(WeekOfOption, ReadsTheFourthFieldAsYearAndWeek) {
  const WeekCase cases[] = {
      {"/football/ligue-1/2021-01/", true, "2021", "01"},
      {"/football/ligue-1/2020-33", true, "2020", "33"},
      // Without a leading "/" the first field is text, so the fourth is the third segment here.
      {"football/france/ligue-1/2021-07/x", true, "2021", "07"},
      {"/a/b/2021-01-05/", true, "2021", "01"},
      {"/a/b/2021-/", true, "2021", ""},
      // A sign is a "-" like any other: "-2021" splits into an empty year and a week.
      {"/a/b/-2021/", true, "", "2021"},
      // Not a number and no "-": the whole field is the year, which the conversion refuses.
      {"/a/b/semaine/", true, "semaine", ""},
      {"/a/b//", true, "", ""},
      // No year-week field at all.
      {"", false, "", ""},
      {"/football/ligue-1", false, "", ""},
      {"/football/ligue-1/", true, "", ""},
      // A decimal number alone names no week, whatever its size, a "+" sign included.
      {"/football/ligue-1/2021/", false, "", ""},
      {"/a/b/+7/", false, "", ""},
      {"/a/b/123456789012345678901234567890/", false, "", ""},
  };
  for (const WeekCase& c : cases) {
    const std::optional<WeekTexts> texts = WeekOfOption(c.value);
    ASSERT_EQ(texts.has_value(), c.namesWeek) << c.value;
    if (texts) {
      EXPECT_EQ(texts->year, c.year) << c.value;
      EXPECT_EQ(texts->week, c.week) << c.value;
    }
  }
}

TEST(MatchDayDigits, FindsTheFirstMatchDayLabel) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"12e Journée", "12"},
      {"3e \t\n\f\r Journée", "3"},
      {"Phase de groupes - 3e Journée", "3"},
      {"Groupe A3e Journée de repos", "3"},
      {"2e Journée, puis 5e Journée", "2"},
      {"007e Journée", "007"},
      // Too large for any integer: the conversion decides, not the reader.
      {"123456789012345678901234567890e Journée", "123456789012345678901234567890"},
      {"12e\xC2\xA0Journée", std::nullopt},
      {"12eJournée", std::nullopt},
      {"1re Journée", std::nullopt},
      {"1ère Journée", std::nullopt},
      {"Journée 12", std::nullopt},
      {"12e journée", std::nullopt},
      {"12e Journe\xCC\x81"
       "e",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [label, digits] : cases) {
    EXPECT_EQ(MatchDayDigits(label), digits) << label;
  }
}

TEST(RoundsDropDown, BelongsToTheTwoPortalsByExactHost) {
  EXPECT_TRUE(HasRoundsDropDown(settings::portalHost));
  EXPECT_TRUE(HasRoundsDropDown(settings::rugbyPortalHost));
  for (const std::string& host : {std::string(settings::scoreSiteHost), std::string(settings::dailyHost),
                                  std::string(settings::portalHost) + ":443", std::string()}) {
    EXPECT_FALSE(HasRoundsDropDown(host)) << host;
  }
}

}  // namespace
}  // namespace sites
