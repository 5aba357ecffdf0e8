#include "news/article.hpp"

#include "requests/fetcher.hpp"
#include "settings.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace news {
namespace {

enum class TextOf { firstMatch, allMatches };
// On the federation's pages the first paragraph of the description is the teaser.
enum class FirstParagraph { kept, skipped };
// The rugby portal writes its author as "Par Jean Dupont".
enum class AuthorPrefix { kept, parRemoved };

// How one site's article pages are read. An absent selector means the site has no such part,
// and the record's field is left alone.
struct SiteProfile {
  std::string_view host;
  std::optional<html::Selector> teaser;
  TextOf teaserText = TextOf::allMatches;
  std::optional<html::Selector> paragraphs;
  FirstParagraph firstParagraph = FirstParagraph::kept;
  std::optional<html::Selector> author;
  AuthorPrefix authorPrefix = AuthorPrefix::kept;
  std::optional<html::Selector> tags;
};

// Built once, on first use, so that every selector is compiled a single time.
const std::array<SiteProfile, 5>& siteProfiles() {
  static const std::array<SiteProfile, 5> profiles = [] {
    std::array<SiteProfile, 5> p;
    p[0].host = settings::portalHost;
    p[0].teaser.emplace("h2");
    p[0].teaserText = TextOf::firstMatch;
    p[0].paragraphs.emplace(".article-body .article-s4-rs p");
    p[0].author.emplace(".flex a.caption-s5-fx div.font-bold");
    p[0].tags.emplace(".related-topics .atom-tag");

    p[1].host = settings::rugbyPortalHost;
    p[1].teaser.emplace("h2.storyfull__teaser");
    p[1].paragraphs.emplace(".storyfull__paragraphs p.storyfull__paragraph");
    p[1].author.emplace(".storyfull__publisher-author-name");
    p[1].authorPrefix = AuthorPrefix::parRemoved;
    p[1].tags.emplace(".storyfull__linkentities-infos a.storyfull__linkentities-name");

    p[2].host = settings::dailyHost;
    p[2].teaser.emplace("h2.Article__chapo");
    p[2].paragraphs.emplace(".Paragraph__content");
    p[2].author.emplace(".Author__name");
    p[2].tags.emplace(".RelatedLinks a.RelatedLinks__link");

    // The federation's author is not on the page, so the feed's author stays.
    p[3].host = settings::federationHost;
    p[3].teaser.emplace(".news-description p");
    p[3].teaserText = TextOf::firstMatch;
    p[3].paragraphs.emplace(".news-description p");
    p[3].firstParagraph = FirstParagraph::skipped;
    p[3].tags.emplace(".social-shares-large-wrapper a.link");

    p[4].host = settings::footballNewsHost;
    p[4].teaser.emplace("h2.article__lead");
    p[4].paragraphs.emplace(".article__content p");
    p[4].author.emplace(".article__author a");
    return p;
  }();
  return profiles;
}

const SiteProfile* profileOf(std::string_view host) {
  for (const SiteProfile& profile : siteProfiles()) {
    if (profile.host == host) {
      return &profile;
    }
  }
  return nullptr;
}

std::string teaserText(const SiteProfile& profile, const std::vector<html::Element>& matches) {
  if (profile.teaserText == TextOf::allMatches) {
    return html::Text(matches);
  }
  return matches.empty() ? std::string() : matches.front().Text();
}

void readPage(const SiteProfile& profile, const html::Document& page, News& n) {
  if (profile.teaser) {
    n.Teaser = utils::StringPointer(teaserText(profile, page.FindAll(*profile.teaser)));
  }
  if (profile.paragraphs) {
    page.Each(*profile.paragraphs, [&](std::size_t position, const html::Element& paragraph) {
      if (position == 0 && profile.firstParagraph == FirstParagraph::skipped) {
        return;
      }
      n.Content = utils::ArrayPointerAppend(std::move(n.Content), paragraph.Text());
    });
  }
  if (profile.author) {
    std::string author = html::Text(page.FindAll(*profile.author));
    if (profile.authorPrefix == AuthorPrefix::parRemoved) {
      if (const std::size_t at = author.find("Par "); at != std::string::npos) {
        author.erase(at, 4);
      }
    }
    // The page's author replaces the feed's, also with absent when the page names nobody.
    n.Author = utils::StringPointer(author);
  }
  if (profile.tags) {
    // The clean tags held so far, as a set: a scan of the list for each element costs the square
    // of a page with many tags.
    std::unordered_set<std::string> cleanTags;
    if (n.CleanTags) {
      cleanTags.insert(n.CleanTags->begin(), n.CleanTags->end());
    }
    for (const html::Element& element : page.FindAll(*profile.tags)) {
      const std::string tag = utils::Trim(element.Text());
      std::string cleanTag = utils::Sanitize(tag);
      if (cleanTags.count(cleanTag) != 0) {
        continue;
      }
      n.Tags = utils::ArrayPointerAppend(std::move(n.Tags), tag);
      n.CleanTags = utils::ArrayPointerAppend(std::move(n.CleanTags), cleanTag);
      cleanTags.insert(std::move(cleanTag));
    }
  }
}

}  // namespace

void enrichFromPage(News& n, std::string_view host, const html::Document& page) {
  if (const SiteProfile* profile = profileOf(host)) {
    readPage(*profile, page, n);
  } else {
    n.Error = utils::StringPointer("unknown link host");
    n.Trace = utils::StringPointer("unknown link host : " + n.Link);
  }
  if (!n.Content) {
    n.Redirect = utils::StringPointer(n.Link);
  }
  // Every record needs a tag for the league matching; the sport's is the fallback. The store
  // always gives a source its sport, the check only keeps a hand-made record from crashing.
  if (!n.CleanTags && n.Source != nullptr && n.Source->Sport) {
    n.Tags = utils::ArrayPointerAppend(n.Tags, n.Source->Sport->Name);
    n.CleanTags = utils::ArrayPointerAppend(n.CleanTags, n.Source->Sport->CleanName);
  }
  n.Haystack = utils::StringPointer(n.CleanTitle + "-" + utils::ArrayPointerJoin(n.CleanTags, "-"));
}

// The page is fetched before its host is looked at, so an unknown host costs a fetch too.
utils::Status Feed(News& n) {
  utils::Result<url::Url> link = url::Parse(n.Link);
  if (!link) {
    return std::move(link).error();
  }
  utils::Result<html::Document> page = requests::GetDocumentFromURL(n.Link);
  if (!page) {
    return std::move(page).error();
  }
  enrichFromPage(n, link->host, *page);
  return utils::Status();
}

}  // namespace news
