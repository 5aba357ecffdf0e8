/*
 * Checks how NewsFromItems turns the items of one feed into News records: title, link, date,
 * description, tags, picture and author. The fixture holds one source, and most tests fill a
 * single feed::Item, send it through One and compare fields of the record that comes back. Tests
 * with many inputs keep them in tables and print the input or a case name on failure. Item fields
 * that a test does not set keep their defaults, so a failure points at the fields it did set.
 */
#include "news/list_news.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace news {
namespace {

using ::testing::Optional;

class NewsFromItemsTest : public ::testing::Test {
 protected:
  NewsFromItemsTest() {
    sport_ = std::make_shared<Sport>(Sport{7, "Football", "football"});
    source_.Id = 3;
    source_.Sport = sport_;
    source_.Name = "Sports Portail";
    source_.FeedUrl = "https://feeds.example/football.xml";
  }

  // Uses EXPECT rather than ASSERT because a fatal check cannot return from a function that yields
  // a value. A wrong count is therefore recorded, and an empty result gives a default News instead
  // of calling front() on an empty vector.
  News One(const feed::Item& item) const {
    std::vector<News> records = NewsFromItems(source_, {item});
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? News{} : records.front();
  }

  std::shared_ptr<Sport> sport_;
  // Records point to this object rather than to a copy of it, so it has to outlive every record
  // that a test looks at.
  Source source_;
};

TEST_F(NewsFromItemsTest, NoItemsGiveNoRecords) {
  EXPECT_TRUE(NewsFromItems(source_, {}).empty());
}

// Title and link keep their outer blanks. The clean title is built from the untrimmed title, so
// its trailing blank turns into the trailing dash of "le-psg-gagne-".
TEST_F(NewsFromItemsTest, CopiesTheItemAndLeavesEverythingElseAbsent) {
  feed::Item item;
  item.title = "Le PSG gagne ";
  item.link = " https://www.sports-portal.example/foot/psg.html";
  item.published = utils::DateTime{1709503920, 0, 3600, ""};
  item.description = "<p>Le PSG gagne</p>";

  const News n = One(item);
  EXPECT_EQ(n.Source, &source_);
  EXPECT_EQ(n.Id, 0);
  EXPECT_EQ(n.Title, "Le PSG gagne ");
  EXPECT_EQ(n.CleanTitle, "le-psg-gagne-");
  EXPECT_EQ(n.Link, " https://www.sports-portal.example/foot/psg.html");
  EXPECT_EQ(n.PubDate, item.published);
  EXPECT_THAT(n.Description, Optional(std::string("Le PSG gagne")));
  // Going through pointers lets one loop cover fields of the same type. The check is on has_value,
  // so a field that is present but empty would fail too.
  for (const utils::OptionalString* field :
       {&n.Image, &n.Teaser, &n.Author, &n.Redirect, &n.Haystack, &n.Error, &n.Trace}) {
    EXPECT_FALSE(field->has_value());
  }
  EXPECT_FALSE(n.LeagueId.has_value());
  EXPECT_FALSE(n.TeamId.has_value());
  EXPECT_FALSE(n.Content.has_value());
  EXPECT_FALSE(n.Tags.has_value());
  EXPECT_FALSE(n.CleanTags.has_value());
}

TEST_F(NewsFromItemsTest, KeepsItemsInFeedOrder) {
  std::vector<feed::Item> items(3);
  items[0].title = "Un";
  items[1].title = "Deux";
  items[2].title = "Trois";
  const std::vector<News> records = NewsFromItems(source_, items);
  // Fatal, because the lines below index three records.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Title, "Un");
  EXPECT_EQ(records[1].Title, "Deux");
  EXPECT_EQ(records[2].Title, "Trois");
}

TEST_F(NewsFromItemsTest, LeadingBlankTitleStaysAndGivesALeadingDash) {
  feed::Item item;
  item.title = " Le PSG";
  const News n = One(item);
  EXPECT_EQ(n.Title, " Le PSG");
  EXPECT_EQ(n.CleanTitle, "-le-psg");
}

struct DescriptionCase {
  std::string raw;
  // nullopt means that the record has no description at all, which differs from one that is
  // present but empty.
  std::optional<std::string> expected;
};

TEST_F(NewsFromItemsTest, DescriptionLosesItsMarkupOnly) {
  // Everything from a "<" to the next ">" goes, so "1 < 2 et 3 > 2" becomes "1  2", while a "<"
  // with no ">" after it stays. Entities are not decoded. Markup that leaves nothing gives no
  // description, but "<p> </p>\n" leaves blanks that are trimmed to an empty one. The last row
  // trims UTF-8 no-break spaces and keeps the accented letters.
  const DescriptionCase cases[] = {
      {"<p>Le PSG gagne</p>", "Le PSG gagne"},
      {"", std::nullopt},
      {"<img src=\"https://cdn.example/psg.jpg\"/>", std::nullopt},
      {"<p> </p>\n", ""},
      {"  Le <b>PSG</b> gagne \n", "Le PSG gagne"},
      {"Victoire<br\nclass=\"x\">nette", "Victoirenette"},
      {"Score &amp; buteurs", "Score &amp; buteurs"},
      {"1 < 2 et 3 > 2", "1  2"},
      {"un < deux", "un < deux"},
      {"<" + std::string(50000, 'a') + ">fin", "fin"},
      {"\xC2\xA0<p>\xC3\xA9t\xC3\xA9</p>\xC2\xA0", "\xC3\xA9t\xC3\xA9"},
  };
  for (const DescriptionCase& c : cases) {
    feed::Item item;
    item.description = c.raw;
    // The input is cut to 60 bytes so that the row with a tag of 50,000 letters does not flood the
    // failure message.
    EXPECT_EQ(One(item).Description, c.expected) << c.raw.substr(0, 60);
  }
}

struct TagsCase {
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::vector<std::string> cleanTags;
};

TEST_F(NewsFromItemsTest, CategoriesSplitAtEveryComma) {
  // Tags are trimmed, but clean tags come from the untrimmed part: "Football, Ligue 1" gives the
  // tag "Ligue 1" and the clean tag "-ligue-1". Empty parts and duplicates stay, so "a,,b," gives
  // four tags and both lists keep the same length.
  const TagsCase cases[] = {
      {{"Football, Ligue 1"}, {"Football", "Ligue 1"}, {"football", "-ligue-1"}},
      {{"Rugby", "Rugby"}, {"Rugby", "Rugby"}, {"rugby", "rugby"}},
      {{""}, {""}, {""}},
      {{"a,,b,"}, {"a", "", "b", ""}, {"a", "", "b", ""}},
      {{" Équipe de France "}, {"Équipe de France"}, {"-equipe-de-france-"}},
      {{"Tennis", "Roland-Garros, Nadal"},
       {"Tennis", "Roland-Garros", "Nadal"},
       {"tennis", "roland-garros", "-nadal"}},
  };
  for (const TagsCase& c : cases) {
    feed::Item item;
    item.categories = c.categories;
    const News n = One(item);
    EXPECT_EQ(n.Tags, c.tags) << ::testing::PrintToString(c.categories);
    EXPECT_EQ(n.CleanTags, c.cleanTags) << ::testing::PrintToString(c.categories);
  }
}

struct ImageCase {
  const char* name;
  std::optional<std::string> image;
  std::vector<std::string> enclosures;
  std::string description;
  std::optional<std::string> expected;
};

// The order is the item's image, its first enclosure, then the first img of the description. Being
// present is what decides, not having content: an empty image or enclosure ends the search with no
// picture, even when a later source has one.
TEST_F(NewsFromItemsTest, PictureComesFromTheFirstSourceThatExists) {
  const std::string withImg = "<p>Texte</p><img src=\" photo.jpg \">";
  // Unclosed i elements nest, so the img added after them lies 100,000 levels deep, where a search
  // that recursed once per level could exhaust the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) {
    deep += "<i>";
  }
  // The img stands before all the br elements, yet no picture is expected: the limit counts
  // against the whole description, not just the part up to the first img.
  std::string pastTheCaps = "<img src=\"first.jpg\">";
  for (int i = 0; i < 150001; ++i) {
    pastTheCaps += "<br>";
  }
  const ImageCase cases[] = {
      {"image before enclosures",
       "https://cdn.example/item.jpg",
       {"https://cdn.example/enc.jpg"},
       withImg,
       "https://cdn.example/item.jpg"},
      {"empty image still decides", "", {"https://cdn.example/enc.jpg"}, withImg, std::nullopt},
      {"first enclosure",
       std::nullopt,
       {" https://cdn.example/a.mp3", "https://cdn.example/b.jpg"},
       withImg,
       "https://cdn.example/a.mp3"},
      {"empty enclosure still decides",
       std::nullopt,
       {"", "https://cdn.example/b.jpg"},
       withImg,
       std::nullopt},
      {"img of the description, trimmed", std::nullopt, {}, withImg, "photo.jpg"},
      {"upper-case IMG",
       std::nullopt,
       {},
       "<IMG SRC=\"https://cdn.example/x.png\">",
       "https://cdn.example/x.png"},
      {"first img without src", std::nullopt, {}, "<img alt=\"x\"><img src=\"b.jpg\">", std::nullopt},
      {"img with an empty src", std::nullopt, {}, "<img src=\"\">", std::nullopt},
      {"no img at all", std::nullopt, {}, "<p>Texte sans image</p>", std::nullopt},
      {"plain text", std::nullopt, {}, "Texte sans balise", std::nullopt},
      {"img below 100,000 formatting elements",
       std::nullopt,
       {},
       deep + "<img src=\"fond.jpg\">",
       "fond.jpg"},
      // The parser refuses a description with more elements than a page may hold.
      {"description past the parser's caps", std::nullopt, {}, pastTheCaps, std::nullopt},
  };
  for (const ImageCase& c : cases) {
    feed::Item item;
    item.imageUrl = c.image;
    item.enclosures = c.enclosures;
    item.description = c.description;
    EXPECT_EQ(One(item).Image, c.expected) << c.name;
  }
}

// The picture is read from the raw description, so removing the markup from the text does not lose
// it.
TEST_F(NewsFromItemsTest, MarkupOnlyDescriptionGivesThePictureButNoText) {
  feed::Item item;
  item.description = "<img src=\"https://cdn.example/psg.jpg\" alt=\"\">";
  const News n = One(item);
  EXPECT_FALSE(n.Description.has_value());
  EXPECT_THAT(n.Image, Optional(std::string("https://cdn.example/psg.jpg")));
}

TEST_F(NewsFromItemsTest, AuthorIsTrimmedAndAbsentWhenEmptyOrMissing) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"  Jean Dupont ", "Jean Dupont"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, expected] : cases) {
    feed::Item item;
    item.authorName = given;
    EXPECT_EQ(One(item).Author, expected) << given.value_or("(none)");
  }
}

}  // namespace
}  // namespace news
