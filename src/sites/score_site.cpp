#include "sites/score_site.hpp"

#include "utils/text.hpp"

#include <string_view>
#include <vector>

namespace sites {
namespace {

// What the decimal conversion reads as a number, whatever its size: an optional sign, then
// digits only.
bool isDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    s.remove_prefix(1);
  }
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

const ScoreSiteLayout& ScoreSite() {
  static const ScoreSiteLayout layout{
      .site = scoreSite,
      .weekOption = html::Selector(".fDate option"),
      .weekPathAttribute = "value",
      .row = html::Selector("#livescore tr"),
      .dateHeader = html::Selector("th"),
      .kickOff = html::Selector("td.lm1"),
      .homeTeam = html::Selector(".lm3_eq1"),
      .awayTeam = html::Selector(".lm3_eq2"),
      .matchLink = html::Selector(".lm3 a"),
      .matchLinkAttribute = "href",
      // "--", a no-break space, ":", a no-break space and "--".
      .unknownKickOff = "--\xC2\xA0:\xC2\xA0--",
      .unknownKickOffAs = "00:00",
      .kickOffZone = "CEST",
      .teamNameMark = '*',
  };
  return layout;
}

std::optional<WeekTexts> WeekOfOption(std::string_view value) {
  const std::vector<std::string_view> fields = utils::SplitAt(value, '/');
  if (fields.size() < 4) {
    return std::nullopt;
  }
  const std::vector<std::string_view> yearWeek = utils::SplitAt(fields[3], '-');
  if (yearWeek.size() < 2) {
    if (isDecimal(yearWeek[0])) {
      return std::nullopt;  // a number alone names no week
    }
    return WeekTexts{yearWeek[0], {}};
  }
  return WeekTexts{yearWeek[0], yearWeek[1]};
}

}  // namespace sites
