#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Deterministic pages and feeds shaped like the real sites', for the micro-benchmarks and the farm.
// The same arguments always give the same bytes.
namespace bench {

// A small fast generator (SplitMix64): the inputs must not depend on the platform's <random>.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // A value in [0, n).
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// French prose: `words` words from a fixed vocabulary with accents, capital first, full stops.
std::string Prose(Random& random, std::size_t words);

// The five article sites, each with its own markup; count is not a site but how many there are.
enum class ArticleSite { portal, rugbyPortal, daily, federation, footballNews, count };
// Every article site, in the enum's order.
inline constexpr auto allArticleSites = [] {
  std::array<ArticleSite, static_cast<std::size_t>(ArticleSite::count)> all{};
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<ArticleSite>(i);
  }
  return all;
}();
std::string_view HostOf(ArticleSite site);
std::string_view NameOf(ArticleSite site);

// An article page of about targetBytes: a head heavy with scripts, styles and metadata, the
// site's navigation, the article (teaser, 12 paragraphs, author, 5 tags) in the site's markup, a
// sidebar of teaser cards that fills the page up to its size, and a footer.
std::string ArticlePage(ArticleSite site, std::uint64_t seed, std::size_t targetBytes = 150 * 1024);

// A week page of the live-score site: `dateRows` date rows in French, `fixtureRows` fixture rows
// spread over them, inside the site's page chrome. Team names come from a league of `teams` clubs.
std::string WeekPage(int league, int week, int dateRows, int fixtureRows, int teams = 20);

// The path of a week page of a league, as the week selector lists it ("/football/league-3/2021-07/").
std::string WeekPath(int league, int week);

// A league page of the live-score site whose week selector lists `oldWeeks` (at most 24) weeks of
// 2020 from week 10 on, which are skipped, and then `weeks` weeks of 2021.
std::string WeekSelectorPage(int league, int weeks, int oldWeeks = 10);

// A league page of a portal with its rounds drop-down of `rounds` rounds.
std::string RoundsPage(int league, int rounds);

// One feed item in the three formats' terms.
struct FeedEntry {
  std::string title;
  std::string link;
  std::string description;  // HTML, with a picture
  std::string author;
  std::vector<std::string> categories;
  std::int64_t published = 0;  // Unix seconds
};

// `count` items whose links are article pages spread over the five sites; descriptions of about
// descriptionBytes.
std::vector<FeedEntry> FeedEntries(int feed, int count, std::size_t descriptionBytes = 600);
// The article path of an item, below the host of its link.
std::string ArticlePath(int feed, int item);
ArticleSite SiteOfItem(int feed, int item);

enum class FeedFormat { rss, atom, json };
std::string_view NameOf(FeedFormat format);
std::string RenderFeed(FeedFormat format, const std::string& title, const std::vector<FeedEntry>& entries);

// A feed of about targetBytes in the format, for throughput measurements.
std::string LargeFeed(FeedFormat format, std::size_t targetBytes);

}  // namespace bench
