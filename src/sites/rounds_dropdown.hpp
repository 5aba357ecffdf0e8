#pragma once

#include "html/document.hpp"
#include "sites/site_hosts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sites {

// The league pages of the two portals: a drop-down of rounds and one asynchronous-request
// address from which each round is loaded, the round picked by a query parameter.
struct RoundsDropDownLayout {
  std::vector<SiteHost> sites;

  // The element whose attribute holds the asynchronous-request address; its first match counts.
  html::Selector container;
  std::string_view addressAttribute;

  // The rounds of the drop-down, each with its label and its id.
  html::Selector round;
  std::string_view labelAttribute;
  std::string_view roundIdAttribute;
  // The query parameter of the address that names the round to load.
  std::string_view roundIdParameter;
};

// The layout, built on first use so that each selector is compiled a single time.
const RoundsDropDownLayout& RoundsDropDown();

// Whether the league pages of host (compared byte for byte) carry the rounds drop-down.
bool HasRoundsDropDown(std::string_view host);

// The digits of the match day that a round label names, as in "12e Journée" (a no-break space
// does not separate, the é is the one precomposed character), for the decimal conversion; absent
// when the label names none. Text before and after the match-day label is ignored.
std::optional<std::string> MatchDayDigits(std::string_view label);

}  // namespace sites
