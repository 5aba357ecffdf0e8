#include "sites/rounds_dropdown.hpp"

#include <re2/re2.h>

namespace sites {

const RoundsDropDownLayout& RoundsDropDown() {
  static const RoundsDropDownLayout layout{
      .sites = {portalSite, rugbyPortalSite},
      .container = html::Selector(".ajax-container"),
      .addressAttribute = "data-ajax-url",
      .round = html::Selector("#results-match-nav .rounds-dropdown__round"),
      .labelAttribute = "data-label",
      .roundIdAttribute = "data-round-id",
      .roundIdParameter = "roundid",
  };
  return layout;
}

bool HasRoundsDropDown(std::string_view host) {
  for (const SiteHost& site : RoundsDropDown().sites) {
    if (site.host == host) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> MatchDayDigits(std::string_view label) {
  // A run of digits that starts the label or follows a non-digit, "e", blanks (no no-break
  // space), then "Journée" with the precomposed é.
  static const RE2 pattern(
      "(?:^|[^0-9])([0-9]+)e[ \\t\\n\\f\\r]+Journ\xC3\xA9"
      "e");
  std::string digits;
  if (!RE2::PartialMatch(label, pattern, &digits)) {
    return std::nullopt;
  }
  return digits;
}

}  // namespace sites
