// Pages and feeds with very many paragraphs, tags or category parts: each list is built up one
// element at a time, and must come out whole and in order without its cost growing with the
// square of its length (at the 64 MiB cap of a feed that would never end). The pages hold as
// many elements as the parser's memory cap lets through.
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "settings.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace news {
namespace {

class LongListsTest : public ::testing::Test {
 protected:
  LongListsTest() {
    source_.Sport = std::make_shared<Sport>(Sport{1, "Football", "football"});
    source_.Name = "Flux football";
  }

  News Record(const std::string& host) const {
    News n;
    n.Id = 1;
    n.Source = &source_;
    n.Title = "Le PSG gagne";
    n.CleanTitle = "le-psg-gagne";
    n.Link = "https://" + host + "/article.html";
    return n;
  }

  Source source_;
};

TEST_F(LongListsTest, KeepsEveryParagraphOfALongArticleInOrder) {
  constexpr int count = 30000;
  std::string page = "<div class=\"article__content\">";
  for (int i = 0; i < count; ++i) {
    page += "<p> " + std::to_string(i) + " ";
  }
  News n = Record(settings::footballNewsHost);
  EnrichFromPage(n, settings::footballNewsHost, html::Document::Parse(page).value());

  ASSERT_TRUE(n.Content.has_value());
  ASSERT_EQ(n.Content->size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; i += 997) {
    EXPECT_EQ((*n.Content)[static_cast<std::size_t>(i)], std::to_string(i));
  }
  EXPECT_EQ(n.Content->back(), std::to_string(count - 1));
  EXPECT_FALSE(n.Redirect.has_value());
}

TEST_F(LongListsTest, AddsEachOfManyPageTagsOnceInPageOrder) {
  constexpr int distinct = 12000;
  std::string page = "<div class=\"related-topics\">";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < distinct; ++i) {
      page += "<a class=\"atom-tag\"> Tag " + std::to_string(i) + " </a>";
    }
  }
  News n = Record(settings::portalHost);
  // A tag that the feed gave already is not added again.
  n.Tags = std::vector<std::string>{"Tag 7"};
  n.CleanTags = std::vector<std::string>{"tag-7"};
  EnrichFromPage(n, settings::portalHost, html::Document::Parse(page).value());

  ASSERT_TRUE(n.Tags.has_value() && n.CleanTags.has_value());
  ASSERT_EQ(n.Tags->size(), static_cast<std::size_t>(distinct));
  ASSERT_EQ(n.CleanTags->size(), static_cast<std::size_t>(distinct));
  EXPECT_EQ((*n.Tags)[0], "Tag 7");
  EXPECT_EQ((*n.Tags)[1], "Tag 0");
  EXPECT_EQ((*n.CleanTags)[1], "tag-0");
  EXPECT_EQ((*n.Tags)[8], "Tag 8");
  EXPECT_EQ(n.Tags->back(), "Tag " + std::to_string(distinct - 1));
  EXPECT_EQ(n.CleanTags->back(), "tag-" + std::to_string(distinct - 1));
}

TEST_F(LongListsTest, SplitsACategoryOfManyCommasIntoAsManyTags) {
  constexpr std::size_t commas = 200000;
  feed::Item item;
  item.title = "Le PSG gagne";
  item.link = "https://www.sports-portal.example/article.html";
  item.categories = {"Ligue 1" + std::string(commas, ',') + " Football "};
  const std::vector<News> records = NewsFromItems(source_, {item});

  ASSERT_EQ(records.size(), 1u);
  const News& n = records.front();
  ASSERT_TRUE(n.Tags.has_value() && n.CleanTags.has_value());
  ASSERT_EQ(n.Tags->size(), commas + 1);
  ASSERT_EQ(n.CleanTags->size(), commas + 1);
  EXPECT_EQ(n.Tags->front(), "Ligue 1");
  EXPECT_EQ((*n.Tags)[commas / 2], "");
  EXPECT_EQ(n.Tags->back(), "Football");
  EXPECT_EQ(n.CleanTags->back(), "-football-");
}

}  // namespace
}  // namespace news
