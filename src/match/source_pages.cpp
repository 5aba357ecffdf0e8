#include "match/pages.hpp"
#include "match/records.hpp"
#include "settings.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace match {
namespace {

// The portals list their rounds in a drop-down and load each round from one asynchronous-request
// address, the round picked by the "roundid" parameter.
utils::Result<std::vector<source>> roundsDropDown(League& league, const url::Url& origin,
                                                  const html::Document& page) {
  static const html::Selector containerSelector(".ajax-container");
  static const html::Selector roundSelector("#results-match-nav .rounds-dropdown__round");

  const std::optional<std::string> ajaxUrl =
      html::AttrOfFirst(page.FindAll(containerSelector), "data-ajax-url");
  if (!ajaxUrl) {
    return utils::Error("ajax-container url not found");
  }
  auto ajax = url::Parse(*ajaxUrl);
  if (!ajax) {
    return std::move(ajax).error();
  }
  // One query serves every round in turn: only "roundid" changes from one to the next.
  url::Query query = url::ParseQuery(ajax->rawQuery);

  std::vector<source> sources;
  for (const html::Element& round : page.FindAll(roundSelector)) {
    const std::string label = round.Attr("data-label").value_or("");
    const std::optional<std::int64_t> matchDay = matchDayOfLabel(label);
    query["roundid"] = {round.Attr("data-round-id").value_or("")};
    sources.push_back(newSource(&league, origin.scheme, origin.host, ajax->path, url::EncodeQuery(query),
                                matchDay ? std::string() : label, matchDay.value_or(0)));
  }
  return sources;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    s.remove_prefix(at + 1);
  }
}

// What the decimal conversion accepts: an optional sign, then digits only.
bool isDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    s.remove_prefix(1);
  }
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The live-score site lists the weeks of a season in a selector; each option holds the path of
// its week's page, whose third segment reads "<year>-<week>".
std::vector<source> weekSelector(League& league, const url::Url& origin, const html::Document& page) {
  static const html::Selector optionSelector(".fDate option");

  std::vector<source> sources;
  for (const html::Element& option : page.FindAll(optionSelector)) {
    const std::optional<std::string> value = option.Attr("value");
    if (!value) {
      continue;
    }
    const std::vector<std::string_view> fields = split(*value, '/');
    if (fields.size() < 4) {
      continue;  // no year-week field at all
    }
    const std::vector<std::string_view> yearWeek = split(fields[3], '-');
    if (yearWeek.size() < 2 && isDecimal(yearWeek[0])) {
      continue;  // a number alone names no week
    }
    const std::int64_t year = utils::AtoI(yearWeek[0]);
    const std::int64_t week = utils::AtoI(yearWeek[1]);
    // The pages before week 34 of 2020 belong to seasons that are no longer kept.
    if (year > 2020 || (year == 2020 && week >= 34)) {
      sources.push_back(newSource(&league, origin.scheme, origin.host, *value, "", "", 0));
    }
  }
  return sources;
}

}  // namespace

std::optional<std::int64_t> matchDayOfLabel(std::string_view label) {
  // A run of digits that starts the label or follows a non-digit, "e", blanks (no no-break
  // space), then "Journée" with the precomposed é.
  static const RE2 pattern(
      "(?:^|[^0-9])([0-9]+)e[ \\t\\n\\f\\r]+Journ\xC3\xA9"
      "e");
  std::string digits;
  if (!RE2::PartialMatch(label, pattern, &digits)) {
    return std::nullopt;
  }
  return utils::AtoI(digits);
}

utils::Result<std::vector<source>> sourcesFromPage(League& league, const std::string& scheduleUrl,
                                                   const html::Document& page) {
  auto origin = url::Parse(scheduleUrl);
  if (!origin) {
    return std::move(origin).error();
  }
  // Hosts are compared byte for byte: another letter case or a port is another site.
  if (origin->host == settings::portalHost || origin->host == settings::rugbyPortalHost) {
    return roundsDropDown(league, *origin, page);
  }
  if (origin->host == settings::scoreSiteHost) {
    return weekSelector(league, *origin, page);
  }
  return utils::Error(fmt::format("unknown source url : {}", scheduleUrl));
}

}  // namespace match
