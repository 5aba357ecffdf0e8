/*
 * Generates the articles, week pages, schedule pages and feeds that the benchmarks read, sized and
 * structured like those of real sites. Each generator seeds its own Random from its arguments and
 * passes it down through the helpers, so the same call gives the same text and no state is shared
 * between calls. The order of the draws is part of the result: one draw more or less changes
 * everything after it on that page. Feed entries take their links from SiteOfItem and ArticlePath,
 * which tie a feed and an item to one site and one path.
 */
#include "bench/pages.hpp"

#include "sites/site_hosts.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// Prose picks words by index, so adding, removing or moving one changes the text of every
// generated page and feed.
constexpr auto vocabulary = std::to_array<std::string_view>(
    {"le",         "la",          "les",       "un",        "une",         "des",       "et",
     "à",          "dans",        "pour",      "avec",      "sur",         "match",     "équipe",
     "entraîneur", "saison",      "victoire",  "défaite",   "but",         "minute",    "joueur",
     "supporters", "stade",       "première",  "période",   "deuxième",    "après",     "avant",
     "contre",     "a",           "été",       "très",      "championnat", "coupe",     "finale",
     "qualifiée",  "derby",       "attaquant", "défenseur", "gardien",     "milieu",    "blessé",
     "retour",     "semaine",     "prochaine", "journée",   "classement",  "points",    "leader",
     "réception",  "déplacement", "public",    "arbitre",   "penalty",     "carton",    "rouge",
     "jaune",      "remplaçant",  "titulaire", "club",      "président",   "transfert", "contrat",
     "été"});

constexpr auto frenchWeekdays = std::to_array<std::string_view>(
    {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"});
constexpr auto frenchMonths =
    std::to_array<std::string_view>({"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août",
                                     "Septembre", "Octobre", "Novembre", "Décembre"});
// The date functions index these arrays with computed weekdays and months, so a missing name would
// be read past the end.
static_assert(frenchWeekdays.size() == 7 && frenchMonths.size() == 12);
constexpr auto clubPrefixes = std::to_array<std::string_view>(
    {"FC", "AS", "Olympique", "Stade", "Racing", "SC", "US", "AJ", "Sporting", "Union"});
constexpr auto cities = std::to_array<std::string_view>(
    {"Lyon",      "Marseille", "Nantes", "Rennes",   "Lille",    "Nice",     "Brest",    "Lorient",
     "Reims",     "Angers",    "Metz",   "Toulouse", "Bordeaux", "Lens",     "Auxerre",  "Troyes",
     "Nîmes",     "Dijon",     "Amiens", "Caen",     "Sochaux",  "Grenoble", "Valence",  "Béziers",
     "Perpignan", "Bayonne",   "Pau",    "Clermont", "Limoges",  "Tours",    "Orléans",  "Rouen",
     "Le Havre",  "Guingamp",  "Vannes", "Quimper",  "Annecy",   "Chambéry", "Besançon", "Épinal"});

// Enough for element text and for attribute values in double quotes. Apostrophes pass unchanged,
// so the result must not go between single quotes.
std::string escapeXml(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Of the control characters only the newline is escaped, so the text must not hold others, such as
// tabs; the generated prose has none.
std::string escapeJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Works byte by byte. A run of other bytes becomes one dash, none is put at the start, and one at
// the end stays: "Ligue 1 !" gives "ligue-1-".
std::string slug(std::string_view s) {
  std::string out;
  for (char c : s) {
    const char lower = utils::ascii::Lower(c);
    if (utils::ascii::IsLetterOrDigit(lower)) {
      out += lower;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  return out;
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year and shifts no month.
  // January and February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. The - 399 makes the division round down
  // for negative years, since C++ rounds toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The term with 153 gives the days before a month counted from March, whose lengths repeat every
  // five months with 153 days. 4 January 2021 has month index 10, so (153 * 10 + 2) / 5 = 306, and
  // doy is 306 + 4 - 1 = 309.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in an era, and 719468 the days from 1 March of year 0 to 1 January 1970.
  // For 4 January 2021: 5 * 146097 + 7614 - 719468 = 18631.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil, through the same years that start in March. 18631 becomes 738099
// after the shift, which is era 5 and day 7614 in it, then year 20 and day 309, and so 4 January
// 2021.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365; without that the last days of a
  // year would fall into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Month index 0 is March, so 10 and 11 are January and February, and the year goes up by one for
  // them below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// "Samedi 09 Janvier 2021" for a day count.
std::string frenchDate(std::int64_t days) {
  // For days before 1970 the remainder in C++ is negative, which the + 7 below corrects. 18631 % 7
  // is 4, and (4 + 7 + 3) % 7 is 0, a Monday.
  const Civil c = civilFromDays(days);
  // 1970-01-01 was a Thursday, index 3 from Monday.
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7 + 3) % 7);
  return fmt::format("{} {:02} {} {}", frenchWeekdays[weekday], c.day, frenchMonths[c.month - 1], c.year);
}

// The city and the number depend on the team alone, so no two teams of a league share a name; the
// league only shifts the prefix. Team 45 of league 3 takes prefix 48 % 10 = 8 and city 45 % 40 =
// 5, with number 45 / 40 + 1 = 2: "Sporting Nice 2".
std::string teamName(int league, int team) {
  const auto t = static_cast<std::size_t>(team);
  const auto l = static_cast<std::size_t>(league);
  std::string name =
      fmt::format("{} {}", clubPrefixes[(l + t) % clubPrefixes.size()], cities[t % cities.size()]);
  if (t >= cities.size()) {
    name += fmt::format(" {}", t / cities.size() + 1);
  }
  return name;
}

// The head and the site chrome that real pages carry around their content.
void appendHead(std::string& out, Random& random, std::string_view title, std::size_t scriptBytes) {
  out += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += fmt::format("<title>{}</title>\n", escapeXml(title));
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  for (int i = 0; i < 24; ++i) {
    out += fmt::format("<meta property=\"og:tag{}\" content=\"{}\">\n", i, Prose(random, 6));
  }
  for (int i = 0; i < 16; ++i) {
    out += fmt::format("<link rel=\"preload\" href=\"/static/bundle-{:04x}.js\" as=\"script\">\n",
                       random.Below(65536));
  }
  out += "<style>\n";
  for (int i = 0; i < 120; ++i) {
    out += fmt::format(".c{0}{{margin:{1}px {2}px;color:#{3:06x};font-size:{4}px}}\n", i, random.Below(40),
                       random.Below(40), random.Below(0xffffff), 10 + random.Below(20));
  }
  out += "</style>\n";
  // Inline configuration and tracking code: bytes that the parser must read but nobody queries.
  out += "<script>window.__CONFIG__={";
  // The size compared is that of the whole page so far, not of the script. If the markup above
  // already passes scriptBytes, the loop adds nothing and the object holds only its end key.
  while (out.size() < scriptBytes) {
    // Each pair ends with a comma, which is why the end key has to follow to keep the object
    // valid.
    out += fmt::format("\"k{}\":\"{:016x}\",", random.Below(100000), random.Next());
  }
  out += "\"end\":1};</script>\n</head>\n";
}

void appendNavigation(std::string& out, Random& random, int links) {
  out += "<header class=\"site-header\"><nav class=\"menu\"><ul>\n";
  for (int i = 0; i < links; ++i) {
    out +=
        fmt::format("<li class=\"menu__item\"><a class=\"menu__link\" href=\"/rubrique/{}/\">{}</a></li>\n",
                    i, Prose(random, 2));
  }
  out += "</ul></nav></header>\n";
}

void appendFooter(std::string& out, Random& random, int links) {
  out += "<footer class=\"site-footer\"><div class=\"footer__links\">\n";
  for (int i = 0; i < links; ++i) {
    out += fmt::format("<a class=\"footer__link\" href=\"/page/{}/\">{}</a>\n", i, Prose(random, 2));
  }
  out += "</div><p class=\"legal\">© Tous droits réservés.</p></footer>\n";
}

// Teaser cards of other articles until the page reaches its size.
void appendSidebar(std::string& out, Random& random, std::size_t targetBytes) {
  out += "<aside class=\"sidebar\"><h3>Les plus lus</h3><ul class=\"cards\">\n";
  int i = 0;
  // A card is well under 1200 bytes, so the last one added still leaves the page within
  // targetBytes. A page that is already longer gets no cards.
  while (out.size() + 1200 < targetBytes) {
    out += fmt::format(
        "<li class=\"card\"><a class=\"card__link\" href=\"/article/{0}.html\"><figure class=\"card__media\">"
        "<img src=\"/img/{0}.jpg\" alt=\"\" loading=\"lazy\" width=\"320\" height=\"180\"></figure>"
        "<div class=\"card__body\"><span class=\"card__kicker\">{1}</span><p class=\"card__title\">{2}</p>"
        "</div></a></li>\n",
        random.Below(1000000) + static_cast<std::size_t>(i), Prose(random, 2), Prose(random, 14));
    ++i;
  }
  out += "</ul></aside>\n";
}

// Plain text without markup, drawn in full before the page is written. What a site's layout does
// not show is still drawn.
struct ArticleParts {
  std::string title;
  std::string teaser;
  std::vector<std::string> paragraphs;
  std::string author;
  std::vector<std::string> tags;
};

ArticleParts articleParts(Random& random) {
  ArticleParts a;
  a.title = Prose(random, 10);
  a.teaser = Prose(random, 30);
  for (int i = 0; i < 12; ++i) {
    // Between 60 and 119 words, so that the paragraphs differ in length.
    a.paragraphs.push_back(Prose(random, 60 + random.Below(60)));
  }
  a.author = fmt::format("{} {}", cities[random.Below(cities.size())],
                         clubPrefixes[random.Below(clubPrefixes.size())]);
  for (int i = 0; i < 5; ++i) {
    a.tags.push_back(Prose(random, 2));
  }
  return a;
}

// A paragraph with some inline markup, as editors write them.
std::string richParagraph(const std::string& text, Random& random) {
  // Cuts at the first space after a third of the text, counted in bytes. Cutting only at a space
  // keeps accented letters, which take two bytes, in one piece. Three new words go in at the cut,
  // and the rest becomes the text of the link.
  const std::size_t cut = text.find(' ', text.size() / 3);
  if (cut == std::string::npos) {
    return text;
  }
  return fmt::format("{} <strong>{}</strong> <a href=\"/joueur/{}/\">{}</a>", text.substr(0, cut),
                     Prose(random, 3), random.Below(10000), text.substr(cut + 1));
}

// Writes the same parts in the markup of one site. The class names and nesting are what tells the
// sites apart, so they have to change together with the code that reads them. Texts go in without
// escaping, which holds because Prose gives only words, spaces and a period.
void appendArticle(std::string& out, ArticleSite site, const ArticleParts& a, Random& random) {
  // The main element stays open here; ArticlePage closes it after the sidebar.
  out += "<main><article>\n";
  out += fmt::format("<h1>{}</h1>\n", a.title);
  switch (site) {
    case ArticleSite::portal:
      // The spaces inside the tags of this layout belong to the text, for the teaser, the author
      // and the tags alike.
      out += fmt::format("<h2> {} </h2>\n", a.teaser);
      out += fmt::format(
          "<div class=\"flex items-center\"><a class=\"caption-s5-fx\" href=\"/auteurs/x/\"><img "
          "src=\"/a.jpg\" "
          "alt=\"\"><div class=\"font-bold\"> {} </div></a></div>\n",
          a.author);
      out += "<div class=\"article-body\"><div class=\"article-s4-rs\">\n";
      for (const std::string& p : a.paragraphs) {
        // The advert stands beside the paragraphs in the same element, so a reader that took all
        // the text of the body would pick up "Publicité" after each paragraph.
        out += fmt::format("<p>{}</p>\n<div class=\"ad\">Publicité</div>\n", richParagraph(p, random));
      }
      out += "</div></div>\n<section class=\"related-topics\"><h2>Sujets associés</h2>\n";
      for (const std::string& t : a.tags) {
        out += fmt::format("<a class=\"atom-tag\" href=\"/tag/{}/\"> {} </a>\n", slug(t), t);
      }
      out += "</section>\n";
      break;
    case ArticleSite::rugbyPortal:
      out += fmt::format("<h2 class=\"storyfull__teaser\">{}</h2>\n", a.teaser);
      // "Par " is part of the element's text here, ahead of the author's name.
      out += fmt::format(
          "<div class=\"storyfull__publisher\"><span class=\"storyfull__publisher-author-name\">Par {}</span>"
          "</div>\n",
          a.author);
      out += "<div class=\"storyfull__paragraphs\">\n";
      for (const std::string& p : a.paragraphs) {
        out += fmt::format("<p class=\"storyfull__paragraph\">{}</p>\n", richParagraph(p, random));
      }
      out += "</div>\n<div class=\"storyfull__linkentities-infos\">\n";
      for (const std::string& t : a.tags) {
        out +=
            fmt::format("<a class=\"storyfull__linkentities-name\" href=\"/tag/{}/\">{}</a>\n", slug(t), t);
      }
      out += "</div>\n";
      break;
    case ArticleSite::daily:
      out += fmt::format("<h2 class=\"Article__chapo\">{}</h2>\n", a.teaser);
      out += fmt::format("<div class=\"Author\"><span class=\"Author__name\">{}</span></div>\n", a.author);
      for (const std::string& p : a.paragraphs) {
        out += fmt::format("<div class=\"Paragraph\"><p class=\"Paragraph__content\">{}</p></div>\n",
                           richParagraph(p, random));
      }
      out += "<div class=\"RelatedLinks\">\n";
      for (const std::string& t : a.tags) {
        out += fmt::format("<a class=\"RelatedLinks__link\" href=\"/tag/{}/\">{}</a>\n", slug(t), t);
      }
      out += "</div>\n";
      break;
    case ArticleSite::federation:
      out += "<div class=\"news-description\">\n";
      // The teaser is the first of 13 paragraphs and has nothing to mark it, so only its place
      // tells it apart. This layout shows no author.
      out += fmt::format("<p>{}</p>\n", a.teaser);
      for (const std::string& p : a.paragraphs) {
        out += fmt::format("<p>{}</p>\n", richParagraph(p, random));
      }
      out += "</div>\n<div class=\"social-shares-large-wrapper\">\n";
      for (const std::string& t : a.tags) {
        out += fmt::format("<a class=\"link\" href=\"/tag/{}/\">{}</a>\n", slug(t), t);
      }
      out += "</div>\n";
      break;
    case ArticleSite::footballNews:
      // This layout has a lead and an author but shows no tags.
      out += fmt::format("<h2 class=\"article__lead\">{}</h2>\n", a.teaser);
      out += fmt::format("<div class=\"article__author\"><a href=\"/auteur/x/\">{}</a></div>\n", a.author);
      out += "<div class=\"article__content\">\n";
      for (const std::string& p : a.paragraphs) {
        out += fmt::format("<p>{}</p>\n", richParagraph(p, random));
      }
      out += "</div>\n";
      break;
    case ArticleSite::count:
      break;
  }
  out += "</article>\n";
}

}  // namespace

// The SplitMix64 generator. The state moves on by a fixed odd step and wraps at 64 bits, so it
// takes every value once before it repeats, and any seed will do, zero included.
std::uint64_t Random::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Draws once per word. Only texts of nine words or more end with a period, so tags, menu entries
// and other short labels stay bare. Zero words give an empty text.
std::string Prose(Random& random, std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    std::string_view w = vocabulary[random.Below(vocabulary.size())];
    if (i > 0) {
      out += ' ';
    }
    if (i == 0 && !w.empty()) {
      out += utils::ascii::Upper(w[0]);
      out.append(w.substr(1));
    } else {
      out.append(w);
    }
  }
  if (words > 8) {
    out += '.';
  }
  return out;
}

// Hosts come from the shared table of sites, so generated links follow when a host changes there.
std::string_view HostOf(ArticleSite site) {
  switch (site) {
    case ArticleSite::portal:
      return sites::portalSite.host;
    case ArticleSite::rugbyPortal:
      return sites::rugbyPortalSite.host;
    case ArticleSite::daily:
      return sites::dailySite.host;
    case ArticleSite::federation:
      return sites::federationSite.host;
    case ArticleSite::footballNews:
      return sites::footballNewsSite.host;
    case ArticleSite::count:
      break;
  }
  return "";
}

// These names become part of the benchmark names in bench/micro_main.cpp.
std::string_view NameOf(ArticleSite site) {
  switch (site) {
    case ArticleSite::portal:
      return "portal";
    case ArticleSite::rugbyPortal:
      return "rugby_portal";
    case ArticleSite::daily:
      return "daily";
    case ArticleSite::federation:
      return "federation";
    case ArticleSite::footballNews:
      return "football_news";
    case ArticleSite::count:
      break;
  }
  return "";
}

std::string ArticlePage(ArticleSite site, std::uint64_t seed, std::size_t targetBytes) {
  // Pages of one seed differ between sites, and as long as there are fewer than 31 sites no two
  // pairs of seed and site meet at the same value.
  Random random(seed * 31 + static_cast<std::uint64_t>(site));
  const ArticleParts parts = articleParts(random);
  std::string out;
  out.reserve(targetBytes + 4096);
  // A third of a real article page is inline script and style before any content.
  appendHead(out, random, parts.title, targetBytes / 3);
  out += "<body class=\"article-page\">\n";
  appendNavigation(out, random, 80);
  appendArticle(out, site, parts, random);
  // The footer is written first, to a text of its own, because the sidebar fills the page up to
  // what the footer leaves free.
  std::string footer;
  appendFooter(footer, random, 60);
  // The 40 covers the closing tags written after the cards: 14 bytes for the sidebar, 8 for main
  // and 16 for body and html. The subtraction is unsigned, so targetBytes must be larger than the
  // footer and these together.
  appendSidebar(out, random, targetBytes - footer.size() - 40);
  out += "</main>\n";
  out += footer;
  out += "</body>\n</html>\n";
  return out;
}

// The season is fixed to 2021, and the week has two digits: league 3, week 7 is
// /football/league-3/2021-07/. WeekSelectorPage offers these same paths.
std::string WeekPath(int league, int week) {
  return fmt::format("/football/league-{}/2021-{:02}/", league, week);
}

std::string WeekPage(int league, int week, int dateRows, int fixtureRows, int teams) {
  Random random(static_cast<std::uint64_t>(league) * 1000003U + static_cast<std::uint64_t>(week));
  std::string out;
  appendHead(out, random, fmt::format("Semaine {} - Résultats en direct", week), 6000);
  out += "<body>\n";
  appendNavigation(out, random, 40);
  out +=
      "<div id=\"contenu\"><h1>Matchs de la semaine</h1>\n<table id=\"livescore\" class=\"tablesorter\">\n";
  // Week 1 of 2021 starts on Monday 4 January.
  const std::int64_t firstDay = daysFromCivil(2021, 1, 4) + static_cast<std::int64_t>(week - 1) * 7;
  // The clubs play in pairs, so teams should be even, and it must be at least 2 because half is a
  // divisor below.
  const int half = teams / 2;
  // Rounded up, so that the next week starts with a new round even if this one does not finish its
  // last. 10 fixtures among 20 clubs make 1 round; 60 would make 6.
  const int roundsPerPage = (fixtureRows + half - 1) / half;
  int fixture = 0;
  for (int d = 0; d < dateRows; ++d) {
    out += fmt::format("<tr><th colspan=\"3\">{}</th></tr>\n", frenchDate(firstDay + d));
    // The running total due by the end of this date. 10 fixtures over 3 dates give 3, 6 and 10, so
    // the dates get 3, 3 and 4; the last total is always fixtureRows, so no fixture is lost to
    // rounding.
    const int until = fixtureRows * (d + 1) / dateRows;
    for (; fixture < until; ++fixture) {
      // The circle method: every round pairs each club once, and no pair comes back in a season.
      const int round = (week - 1) * roundsPerPage + fixture / half;
      const int p = fixture % half;
      // Club 0 keeps its seat while the others move on by one each round, and seat p plays the
      // seat opposite. With 20 clubs, round 0 pairs 0 with 19 and 1 with 18; round 1 pairs 0 with
      // 1 and 2 with 19.
      const auto slot = [&](int i) { return i == 0 ? 0 : 1 + (i - 1 + round) % (teams - 1); };
      int home = slot(p);
      int away = slot(teams - 1 - p);
      // Without the swap club 0 would play every match at home. With an even number of clubs the
      // pairings return after an odd number of rounds, 19 for 20 clubs, so the second meeting has
      // home and away reversed.
      if (round % 2 == 1) {
        std::swap(home, away);
      }
      const std::string homeName = teamName(league, home);
      const std::string awayName = teamName(league, away);
      // About one fixture in 20 has no time yet and shows dashes with non-breaking spaces. The
      // others start on a quarter of an hour from 13:00 to 21:45.
      const bool unknownTime = random.Below(20) == 0;
      const std::string kickOff = unknownTime
                                      ? std::string(" --&nbsp;:&nbsp;-- ")
                                      : fmt::format("{}:{:02}", 13 + random.Below(9), 15 * random.Below(4));
      // The number at the end of the link is the round times 100 plus the pair, which stays unique
      // in a league of up to 200 clubs. The star that about one row in ten carries is inside the
      // away club's element, so it reads as part of the name.
      out += fmt::format(
          "<tr class=\"lm\"><td class=\"lm1\">{}</td><td class=\"lm3\"><a "
          "href=\"/match/league-{}/{}-{}-{}.html\">"
          "<span class=\"lm3_eq1\">{}</span> - <span class=\"lm3_eq2\">{}{}</span></a></td>"
          "<td class=\"lm4\">-</td></tr>\n",
          kickOff, league, slug(homeName), slug(awayName), round * 100 + p, homeName, awayName,
          random.Below(10) == 0 ? "*" : "");
    }
  }
  out += "</table></div>\n";
  appendFooter(out, random, 40);
  out += "</body>\n</html>\n";
  return out;
}

std::string WeekSelectorPage(int league, int weeks, int oldWeeks) {
  Random random(static_cast<std::uint64_t>(league) * 7919U);
  std::string out;
  appendHead(out, random, fmt::format("Ligue {} - Calendrier", league), 6000);
  out += "<body>\n";
  appendNavigation(out, random, 40);
  out += "<div class=\"fDate\"><select name=\"semaine\">\n";
  // Weeks of the season before come first, numbered from 10, so 20 of them are weeks 10 to 29 of
  // 2020. Some of these numbers appear again in 2021, and only the year in the path tells them
  // apart.
  for (int w = 0; w < oldWeeks; ++w) {
    out += fmt::format("<option value=\"/football/league-{}/2020-{:02}/\">Semaine {}</option>\n", league,
                       10 + w, 10 + w);
  }
  for (int w = 1; w <= weeks; ++w) {
    out += fmt::format("<option value=\"{}\">Semaine {}</option>\n", WeekPath(league, w), w);
  }
  out += "</select></div>\n";
  appendFooter(out, random, 40);
  out += "</body>\n</html>\n";
  return out;
}

std::string RoundsPage(int league, int rounds) {
  Random random(static_cast<std::uint64_t>(league) * 104729U);
  std::string out;
  appendHead(out, random, fmt::format("Ligue {} - Résultats", league), 6000);
  out += "<body>\n";
  appendNavigation(out, random, 40);
  out += fmt::format(
      "<div class=\"ajax-container\" "
      "data-ajax-url=\"/ajax/football/results?competition={}&amp;season=2021&amp;"
      "roundid=0\"></div>\n<nav id=\"results-match-nav\"><ul class=\"rounds-dropdown\">\n",
      league);
  for (int r = 1; r <= rounds; ++r) {
    // Three forms of label, with the tens tested first. Of 38 rounds, 10, 20 and 30 are "Phase
    // finale", 7, 14, 21, 28 and 35 are "Tour", and the other 30 are plain.
    const std::string label = r % 10 == 0
                                  ? fmt::format("Phase finale - {}e Journée", r)
                                  : (r % 7 == 0 ? fmt::format("Tour {}", r) : fmt::format("{}e Journée", r));
    // The id joins league and round: round 12 of league 3 is 3012. It is unique while a league has
    // fewer than 1000 rounds.
    out +=
        fmt::format("<li class=\"rounds-dropdown__round\" data-label=\"{}\" data-round-id=\"{}\">{}</li>\n",
                    label, league * 1000 + r, label);
  }
  out += "</ul></nav>\n";
  appendFooter(out, random, 40);
  out += "</body>\n</html>\n";
  return out;
}

// Neighbouring items go to neighbouring sites in turn, so a feed spreads its articles evenly. Feed
// and item must not be negative, since the sum is turned into an unsigned index.
ArticleSite SiteOfItem(int feed, int item) {
  return allArticleSites[static_cast<std::size_t>(feed + item) % allArticleSites.size()];
}

std::string ArticlePath(int feed, int item) {
  return fmt::format("/actualites/{}/{}-article.html", feed, item);
}

std::vector<FeedEntry> FeedEntries(int feed, int count, std::size_t descriptionBytes) {
  Random random(static_cast<std::uint64_t>(feed) * 65537U + 17U);
  std::vector<FeedEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    FeedEntry e;
    // The feed and item numbers keep titles distinct even when the drawn words repeat.
    e.title = fmt::format("{} ({}-{})", Prose(random, 9), feed, i);
    e.link = fmt::format("http://{}{}", HostOf(SiteOfItem(feed, i)), ArticlePath(feed, i));
    e.description = fmt::format("<p><img src=\"https://img.example/{}-{}.jpg\" alt=\"\"/></p><p>", feed, i);
    // Whole sentences are added until the size is reached, the image markup included, so a
    // description runs past descriptionBytes by less than one sentence plus the closing tag.
    while (e.description.size() < descriptionBytes) {
      e.description += Prose(random, 12) + " ";
    }
    e.description += "</p>";
    // The 10 is the number of club prefixes and has to go down with that list if it gets shorter.
    e.author = fmt::format("{} {}", cities[random.Below(cities.size())], clubPrefixes[random.Below(10)]);
    // The second category holds a comma, so one element carries two tags.
    e.categories = {Prose(random, 1), fmt::format("{}, {}", Prose(random, 2), Prose(random, 1))};
    // Each feed is a day later than the one before, and its items go back by ten minutes each. 50
    // items cover 49 * 600 seconds, a little over eight hours, so feeds overlap only beyond 144
    // items.
    e.published = 1700000000 + static_cast<std::int64_t>(feed) * 86400 - i * 600;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string_view NameOf(FeedFormat format) {
  switch (format) {
    case FeedFormat::rss:
      return "rss";
    case FeedFormat::atom:
      return "atom";
    case FeedFormat::json:
      return "json_feed";
  }
  return "";
}

namespace {

std::string rfc822(std::int64_t t) {
  static constexpr auto days =
      std::to_array<std::string_view>({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"});
  static constexpr auto months = std::to_array<std::string_view>(
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  static_assert(days.size() == 7 && months.size() == 12);
  // Dividing like this needs a time of 1970 or later. 1700000000 is day 19675 and 80000 seconds,
  // which gives "Tue, 14 Nov 2023 22:13:20 +0000".
  const std::int64_t dayCount = t / 86400;
  const std::int64_t secs = t % 86400;
  const Civil c = civilFromDays(dayCount);
  const auto weekday = static_cast<std::size_t>(((dayCount % 7) + 7 + 3) % 7);
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", days[weekday], c.day, months[c.month - 1],
                     c.year, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string rfc3339(std::int64_t t) {
  const Civil c = civilFromDays(t / 86400);
  const std::int64_t secs = t % 86400;
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}+01:00", c.year, c.month, c.day, secs / 3600,
                     secs / 60 % 60, secs % 60);
}

}  // namespace

// Writes the same entries in one of three formats, each with its own way of carrying the
// description's HTML. The link also serves as the item's id, so entries with equal links would
// look like one item.
std::string RenderFeed(FeedFormat format, const std::string& title, const std::vector<FeedEntry>& entries) {
  std::string out;
  switch (format) {
    case FeedFormat::rss:
      out +=
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>\n";
      out += fmt::format("<title>{}</title><link>http://feeds.example/</link><description>{}</description>\n",
                         escapeXml(title), escapeXml(title));
      for (const FeedEntry& e : entries) {
        out += fmt::format(
            "<item><title>{}</title><link>{}</link><guid>{}</guid><pubDate>{}</pubDate>"
            "<dc:creator>{}</dc:creator>",
            escapeXml(e.title), escapeXml(e.link), escapeXml(e.link), rfc822(e.published),
            escapeXml(e.author));
        for (const std::string& c : e.categories) {
          out += fmt::format("<category>{}</category>", escapeXml(c));
        }
        // The markup goes in unescaped, which works because no description contains the "]]>" that
        // would end the section early.
        out += fmt::format("<description><![CDATA[{}]]></description></item>\n", e.description);
      }
      out += "</channel></rss>\n";
      break;
    case FeedFormat::atom:
      out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
      // The same instant as the 1700000000 that FeedEntries counts from. A fixed time keeps the
      // output independent of the clock.
      out += fmt::format("<title>{}</title><id>urn:feed:{}</id><updated>2023-11-14T22:13:20Z</updated>\n",
                         escapeXml(title), slug(title));
      for (const FeedEntry& e : entries) {
        out += fmt::format(
            "<entry><title>{}</title><link rel=\"alternate\" href=\"{}\"/><id>{}</id>"
            "<published>{}</published><updated>{}</updated><author><name>{}</name></author>",
            escapeXml(e.title), escapeXml(e.link), escapeXml(e.link), rfc3339(e.published),
            rfc3339(e.published), escapeXml(e.author));
        for (const std::string& c : e.categories) {
          out += fmt::format("<category term=\"{}\"/>", escapeXml(c));
        }
        // Atom's html type expects the markup as escaped text, so the tags are escaped here and
        // the reader gets them back as HTML.
        out += fmt::format("<summary type=\"html\">{}</summary></entry>\n", escapeXml(e.description));
      }
      out += "</feed>\n";
      break;
    case FeedFormat::json:
      out += fmt::format("{{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"{}\",\"items\":[\n",
                         escapeJson(title));
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const FeedEntry& e = entries[i];
        out += fmt::format(
            "{{\"id\":\"{}\",\"url\":\"{}\",\"title\":\"{}\",\"summary\":\"{}\","
            "\"date_published\":\"{}\",\"author\":{{\"name\":\"{}\"}},\"tags\":[",
            escapeJson(e.link), escapeJson(e.link), escapeJson(e.title), escapeJson(e.description),
            rfc3339(e.published), escapeJson(e.author));
        for (std::size_t c = 0; c < e.categories.size(); ++c) {
          out += fmt::format("{}\"{}\"", c == 0 ? "" : ",", escapeJson(e.categories[c]));
        }
        // JSON allows no comma after the last item. With no entries the loop does not run and the
        // array is empty but valid.
        out += i + 1 < entries.size() ? "]},\n" : "]}\n";
      }
      out += "]}\n";
      break;
  }
  return out;
}

std::string LargeFeed(FeedFormat format, std::size_t targetBytes) {
  // About 1.1 KB per item in every format.
  const int count = static_cast<int>(targetBytes / 1100);
  std::vector<FeedEntry> entries;
  // Each chunk of up to 50 counts as a feed of its own, which keeps titles and links distinct over
  // the whole result. 4766 items are 95 full chunks and one of 16. A target under 1100 bytes gives
  // a feed without items.
  for (int chunk = 0; static_cast<int>(entries.size()) < count; ++chunk) {
    std::vector<FeedEntry> more =
        FeedEntries(chunk, std::min(50, count - static_cast<int>(entries.size())), 700);
    entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return RenderFeed(format, "Toute l'actualité", entries);
}

}  // namespace bench
