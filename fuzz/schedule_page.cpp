// League schedule pages: the rounds drop-down of the two portals and the week selector of the
// live-score site, read into the league's schedule sources.
#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "schedule_numbers.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Works out from the page what SourcesFromPage must have answered, taking the ways to fail first:
// no usable address, then a match day too large. Only a page past both must give a list, which is
// then compared with the page's rounds.
void checkRounds(const match::League& league, std::string_view host, const html::Document& page,
                 const utils::Result<std::vector<match::source>>& result) {
  const sites::RoundsDropDownLayout& layout = sites::RoundsDropDown();
  const std::optional<std::string> ajax =
      html::AttrOfFirst(page.FindAll(layout.container), layout.addressAttribute);
  // The attribute may be missing or hold text that url::Parse refuses. Only failure is asked for,
  // not a message, because such a page may have an oversized match day as well.
  if (!ajax || !url::Parse(*ajax)) {
    fuzz::Check(!result.ok(), "a page without a usable request address fails");
    return;
  }
  // Has to come before the check for success: a match day of 9223372036854775808, one past the
  // largest signed 64-bit number, is a proper reason to fail.
  if (fuzz::RoundsRefused(page)) {
    fuzz::Check(!result.ok() && result.error().message.starts_with("error while converting '"),
                "a match day too large fails the page with the conversion's error");
    return;
  }
  fuzz::Check(result.ok(), "a page with a request address gives its rounds");
  const std::vector<html::Element> elements = page.FindAll(layout.round);
  fuzz::Check(result->size() == elements.size(), "one source per round");
  // Sources are paired with rounds by position, so the list must keep the page's order; the equal
  // sizes checked above keep i inside both.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const match::source& s = (*result)[i];
    // The league is compared by address: a source has to point at the caller's own object, not at
    // a copy.
    fuzz::Check(s.League == &league && s.URL.scheme == "https" && s.URL.host == host,
                "a round is on the league's site");
    const url::Query query = url::ParseQuery(s.URL.rawQuery);
    fuzz::Check(url::EncodeQuery(query) == s.URL.rawQuery, "a round's query is stored encoded");
    const auto roundId = query.find(std::string(layout.roundIdParameter));
    // The page's address is arbitrary text and may name this parameter already, so exactly one
    // value is demanded. A round without the attribute counts as having an empty id.
    fuzz::Check(roundId != query.end() && roundId->second.size() == 1 &&
                    roundId->second.front() == elements[i].Attr(layout.roundIdAttribute).value_or(""),
                "a round's query names its own round id once");
    // Having neither is allowed: an empty label with match day 0 passes.
    fuzz::Check(s.round.empty() || s.matchDay == 0, "a round is a match day or a label, not both");
    fuzz::Check(!s.currentDate.has_value(), "a new source has no date yet");
  }
}

void checkWeeks(const match::League& league, const html::Document& page,
                const utils::Result<std::vector<match::source>>& result) {
  const sites::ScoreSiteLayout& layout = sites::ScoreSite();
  if (fuzz::WeeksRefused(page)) {
    fuzz::Check(!result.ok() && result.error().message.starts_with("error while converting '"),
                "a week that is no number fails the page with the conversion's error");
    return;
  }
  fuzz::Check(result.ok(), "a week selector reads unless a week is no number");
  // Options may be left out, so sources cannot be paired with them by position as rounds are. A
  // page without week options has to give an empty list, not an error.
  fuzz::Check(result->size() <= page.FindAll(layout.weekOption).size(), "at most one source per week option");
  for (const match::source& s : *result) {
    fuzz::Check(s.League == &league && s.URL.host == layout.site.host && s.URL.rawQuery.empty() &&
                    s.round.empty() && s.matchDay == 0,
                "a week is a plain page of the live-score site");
    const std::vector<std::string_view> fields = utils::SplitAt(s.URL.path, '/');
    fuzz::Check(fields.size() >= 4, "a kept week option names its week");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fetcher refuses bodies above its cap, so no larger page ever reaches the reader.
  // A page past the parser's caps is a fetch error, which html_document checks.
  const utils::Result<html::Document> parsed = html::Document::Parse(fuzz::Bytes(data, size));
  if (!parsed) {
    return 0;
  }
  const html::Document& page = *parsed;
  match::League league;
  league.Id = 1;
  league.Sport = std::make_shared<match::Sport>(match::Sport{1, "Football", "football"});
  league.Country = std::make_shared<match::Country>(match::Country{1});
  league.Name = "Ligue 1";
  league.CleanName = "ligue-1";

  // Page and league stay the same from call to call; only the address changes, so any page is
  // tried against each site's reader.
  for (const sites::SiteHost& site : sites::RoundsDropDown().sites) {
    const std::string scheduleUrl = "https://" + std::string(site.host) + "/football/ligue-1/calendrier/";
    checkRounds(league, site.host, page, match::SourcesFromPage(league, scheduleUrl, page));
  }
  const std::string weeksUrl =
      "https://" + std::string(sites::ScoreSite().site.host) + "/football/france/ligue-1/";
  checkWeeks(league, page, match::SourcesFromPage(league, weeksUrl, page));

  const auto elsewhere = match::SourcesFromPage(league, "https://www.elsewhere.example/calendrier", page);
  fuzz::Check(!elsewhere.ok() && elsewhere.error().message ==
                                     "unknown source url : https://www.elsewhere.example/calendrier",
              "another site is refused");
  // Comes after the last SourcesFromPage call, since all of them shared this one league. These
  // fields are not set above, so they must still hold their initial values.
  fuzz::Check(league.currentMatchDay == 0 && league.currentMatchDayId == 0 && !league.Error,
              "listing sources leaves the league alone");
  return 0;
}
