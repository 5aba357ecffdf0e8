#include "match/pages.hpp"
#include "match/records.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace match {
namespace {

// The portals load each round of their drop-down from one asynchronous-request address.
utils::Result<std::vector<source>> roundsDropDown(League& league, const url::Url& origin,
                                                  const html::Document& page) {
  const sites::RoundsDropDownLayout& layout = sites::RoundsDropDown();
  const std::optional<std::string> ajaxUrl =
      html::AttrOfFirst(page.FindAll(layout.container), layout.addressAttribute);
  if (!ajaxUrl) {
    return utils::Error("ajax-container url not found");
  }
  auto ajax = url::Parse(*ajaxUrl);
  if (!ajax) {
    return std::move(ajax).error();
  }
  // One query serves every round in turn: only the round's id changes from one to the next.
  url::Query query = url::ParseQuery(ajax->rawQuery);
  std::vector<std::string>& roundId = query[std::string(layout.roundIdParameter)];

  std::vector<source> sources;
  for (const html::Element& round : page.FindAll(layout.round)) {
    const std::string label = round.Attr(layout.labelAttribute).value_or("");
    utils::Result<std::optional<std::int64_t>> matchDay = MatchDayOfLabel(label);
    if (!matchDay) {
      return std::move(matchDay).error();
    }
    roundId = {round.Attr(layout.roundIdAttribute).value_or("")};
    sources.push_back(newSource(&league, origin.scheme, origin.host, ajax->path, url::EncodeQuery(query),
                                *matchDay ? std::string() : label, matchDay->value_or(0)));
  }
  return sources;
}

// Each option of the live-score site's week selector holds the path of its week's page. A year or
// week that is no number fails the whole list, as a page of another layout would.
utils::Result<std::vector<source>> weekSelector(League& league, const url::Url& origin,
                                                const html::Document& page) {
  const sites::ScoreSiteLayout& layout = sites::ScoreSite();
  std::vector<source> sources;
  for (const html::Element& option : page.FindAll(layout.weekOption)) {
    const std::optional<std::string> value = option.Attr(layout.weekPathAttribute);
    if (!value) {
      continue;
    }
    const std::optional<sites::WeekTexts> texts = sites::WeekOfOption(*value);
    if (!texts) {
      continue;
    }
    const utils::Result<std::int64_t> year = utils::TryAtoI(texts->year);
    if (!year) {
      return year.error();
    }
    const utils::Result<std::int64_t> week = utils::TryAtoI(texts->week);
    if (!week) {
      return week.error();
    }
    // The pages before week 34 of 2020 belong to seasons that are no longer kept.
    if (*year > 2020 || (*year == 2020 && *week >= 34)) {
      sources.push_back(newSource(&league, origin.scheme, origin.host, *value, "", "", 0));
    }
  }
  return sources;
}

}  // namespace

utils::Result<std::optional<std::int64_t>> MatchDayOfLabel(std::string_view label) {
  const std::optional<std::string> digits = sites::MatchDayDigits(label);
  if (!digits) {
    return std::optional<std::int64_t>();
  }
  utils::Result<std::int64_t> matchDay = utils::TryAtoI(*digits);
  if (!matchDay) {
    return std::move(matchDay).error();
  }
  return std::optional<std::int64_t>(*matchDay);
}

utils::Result<std::vector<source>> SourcesFromPage(League& league, const std::string& scheduleUrl,
                                                   const html::Document& page) {
  auto origin = url::Parse(scheduleUrl);
  if (!origin) {
    return std::move(origin).error();
  }
  // Hosts are compared byte for byte: another letter case or a port is another site.
  if (sites::HasRoundsDropDown(origin->host)) {
    return roundsDropDown(league, *origin, page);
  }
  if (origin->host == sites::ScoreSite().site.host) {
    return weekSelector(league, *origin, page);
  }
  return utils::Error(fmt::format("unknown source url : {}", scheduleUrl));
}

}  // namespace match
