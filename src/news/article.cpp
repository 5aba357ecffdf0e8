#include "news/article.hpp"

#include "requests/fetcher.hpp"
#include "sites/article_profiles.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace news {
namespace {

using sites::ArticleProfile;

std::string teaserText(const ArticleProfile& profile, const std::vector<html::Element>& matches) {
  if (profile.teaserText == sites::TextOf::allMatches) {
    return html::Text(matches);
  }
  return matches.empty() ? std::string() : matches.front().Text();
}

PageFields readPage(const ArticleProfile& profile, const html::Document& page, News& n) {
  PageFields read;
  if (profile.teaser) {
    n.Teaser = utils::StringPointer(teaserText(profile, page.FindAll(*profile.teaser)));
    read.teaser = n.Teaser && !n.Teaser->empty();
  }
  if (profile.paragraphs) {
    page.Each(*profile.paragraphs, [&](std::size_t position, const html::Element& paragraph) {
      if (position == 0 && profile.firstParagraph == sites::FirstParagraph::skipped) {
        return;
      }
      n.Content = utils::ArrayPointerAppend(std::move(n.Content), paragraph.Text());
      read.paragraphs = read.paragraphs || !n.Content->back().empty();
    });
  }
  if (profile.author) {
    std::string author = html::Text(page.FindAll(*profile.author));
    if (!profile.authorPrefix.empty()) {
      if (const std::size_t at = author.find(profile.authorPrefix); at != std::string::npos) {
        author.erase(at, profile.authorPrefix.size());
      }
    }
    // The page's author replaces the feed's, also with absent when the page names nobody.
    n.Author = utils::StringPointer(author);
    read.author = n.Author && !n.Author->empty();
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
      read.tags = read.tags || !tag.empty();
      std::string cleanTag = utils::Sanitize(tag);
      if (cleanTags.count(cleanTag) != 0) {
        continue;
      }
      n.Tags = utils::ArrayPointerAppend(std::move(n.Tags), tag);
      n.CleanTags = utils::ArrayPointerAppend(std::move(n.CleanTags), cleanTag);
      cleanTags.insert(std::move(cleanTag));
    }
  }
  return read;
}

// What every record needs whatever its page gave: the link as the redirect when no paragraph was
// read, a tag for the league matching and the haystack that the database matches.
void complete(News& n) {
  if (!n.Content) {
    n.Redirect = utils::StringPointer(n.Link);
  }
  // The sport's tag is the fallback. The store always gives a source its sport, the check only
  // keeps a hand-made record from crashing.
  if (!n.CleanTags && n.Source != nullptr && n.Source->Sport) {
    n.Tags = utils::ArrayPointerAppend(n.Tags, n.Source->Sport->Name);
    n.CleanTags = utils::ArrayPointerAppend(n.CleanTags, n.Source->Sport->CleanName);
  }
  n.Haystack = utils::StringPointer(n.CleanTitle + "-" + utils::ArrayPointerJoin(n.CleanTags, "-"));
}

}  // namespace

Enrichment EnrichFromPage(News& n, std::string_view host, const html::Document& page, PageFields* read) {
  Enrichment outcome = Enrichment::enriched;
  if (const ArticleProfile* profile = sites::ArticleProfileOf(host)) {
    const PageFields fields = readPage(*profile, page, n);
    if (read != nullptr) {
      *read = fields;
    }
  } else {
    n.Error = utils::StringPointer("unknown link host");
    n.Trace = utils::StringPointer("unknown link host : " + n.Link);
    outcome = Enrichment::unknownHost;
  }
  complete(n);
  return outcome;
}

Enrichment RecordFailure(News& n, const Failure& failure) {
  n.Error = utils::StringPointer(failure.step == Enrichment::linkFailed ? linkFailedLabel : pageFailedLabel);
  n.Trace = utils::StringPointer(failure.message);
  complete(n);
  return failure.step;
}

std::optional<std::string_view> ProfileNameOf(std::string_view host) {
  if (const ArticleProfile* profile = sites::ArticleProfileOf(host)) {
    return profile->site.setting;
  }
  return std::nullopt;
}

// The page is fetched before its host is looked at, so an unknown host costs a fetch too.
utils::Result<Enrichment, Failure> Feed(News& n, PageFields* read) {
  utils::Result<url::Url> link = url::Parse(n.Link);
  if (!link) {
    return Failure{Enrichment::linkFailed, std::move(link).error().message};
  }
  utils::Result<html::Document> page = requests::GetDocumentFromURL(n.Link);
  if (!page) {
    return Failure{Enrichment::pageFailed, std::move(page).error().message};
  }
  return EnrichFromPage(n, link->host, *page, read);
}

}  // namespace news
