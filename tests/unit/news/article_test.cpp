/*
 * Checks how an item from a feed is completed from its article page. The link's host picks a site
 * profile, and the profile fills teaser, paragraphs, author and tags; after that the sport's name
 * stands in for missing tags, title and tags are joined into the haystack, and an item without
 * paragraphs gets its link as the redirect. Unknown hosts and recorded failures skip the reading
 * but go through the same completion. The fixture class supplies a fresh record for each case
 * because enrichment changes it in place, and pages come from fixture files or short inline
 * markup, so nothing is fetched.
 */
#include "news/article.hpp"

#include "settings.hpp"
#include "sites/article_profiles.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace news {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;
using List = std::vector<std::string>;

// A missing fixture is reported by name, but the test goes on with an empty text, so further
// failures may follow from it.
std::string readArticle(const std::string& name) {
  std::ifstream in(std::string(SPORTSCRAPE_FIXTURES) + "/articles/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The host is inserted as it is, so a caller can pass one with a port, such as the ":443" case
// below.
std::string linkOn(const std::string& host, const std::string& path = "/actualites/article.html") {
  return "https://" + host + path;
}

class ArticleTest : public ::testing::Test {
 protected:
  ArticleTest() {
    // This name and clean name become the tags of a record that has none, which is where
    // "Football" and "football" in the expected values come from.
    source_.Sport = std::make_shared<Sport>(Sport{1, "Football", "football"});
    source_.Name = "Flux football";
  }

  // A record as the feed left it: title, link, an author and no tags.
  News Record(const std::string& link) const {
    News n;
    n.Id = 42;
    // Points into the fixture, so a record must not outlive the test object that made it.
    n.Source = &source_;
    n.Title = "Le PSG gagne";
    // Each expected haystack starts with this text unless a test sets another clean title.
    n.CleanTitle = "le-psg-gagne";
    n.Link = link;
    n.Description = "Le PSG gagne à Lyon";
    n.Image = "https://cdn.example/psg.jpg";
    // Differs from the authors in the pages, so a check can tell whether the page's author
    // replaced it.
    n.Author = "Auteur du flux";
    return n;
  }

  // Enriches n from the page, with the host taken from the link as Feed takes it.
  static Enrichment Enrich(News& n, const std::string& page) {
    const utils::Result<url::Url> link = url::Parse(n.Link);
    EXPECT_TRUE(link.ok()) << n.Link;
    // A link that fails to parse gives an empty host, which matches no profile, instead of reading
    // a result that holds an error.
    return EnrichFromPage(n, link.ok() ? link->host : "", html::Document::Parse(page).value());
  }

  Source source_;
};

// Compares the fields that enrichment must leave alone. Author, Tags and CleanTags are not among
// them, since a page may change them. Source is compared as a pointer, so both records must come
// from the same fixture object.
void expectFeedFieldsKept(const News& before, const News& after) {
  EXPECT_EQ(after.Id, before.Id);
  EXPECT_EQ(after.Source, before.Source);
  EXPECT_EQ(after.Title, before.Title);
  EXPECT_EQ(after.CleanTitle, before.CleanTitle);
  EXPECT_EQ(after.Link, before.Link);
  EXPECT_EQ(after.PubDate, before.PubDate);
  EXPECT_EQ(after.Description, before.Description);
  EXPECT_EQ(after.Image, before.Image);
  EXPECT_EQ(after.LeagueId, before.LeagueId);
  EXPECT_EQ(after.TeamId, before.TeamId);
}

// One page and the record expected from it. Entries of tags and cleanTags at the same index belong
// together, and the haystack is the clean title followed by the clean tags, joined with "-".
struct ProfileCase {
  const char* fixture;
  const char* host;
  std::optional<std::string> teaser;
  List content;
  std::optional<std::string> author;
  List tags;
  List cleanTags;
  std::string haystack;
};

class ProfileTest : public ArticleTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, ReadsTheArticleBySiteProfile) {
  const ProfileCase& c = GetParam();
  const News before = Record(linkOn(c.host));
  // The original is kept apart because enrichment works in place and the last check needs both.
  News n = before;
  EXPECT_EQ(Enrich(n, readArticle(c.fixture)), Enrichment::enriched);

  EXPECT_EQ(n.Teaser, c.teaser);
  EXPECT_EQ(n.Content, c.content);
  EXPECT_EQ(n.Author, c.author);
  EXPECT_EQ(n.Tags, c.tags);
  EXPECT_EQ(n.CleanTags, c.cleanTags);
  // Paragraphs were found, so the reader is not sent to the site.
  EXPECT_FALSE(n.Redirect.has_value());
  EXPECT_FALSE(n.Error.has_value());
  EXPECT_FALSE(n.Trace.has_value());
  EXPECT_THAT(n.Haystack, Optional(c.haystack));
  expectFeedFieldsKept(before, n);
}

// Needs exactly one entry per article profile, which a test below enforces. The expected values
// include some finer points: "Équipe de France" becomes "equipe-de-france" while "Pogačar" becomes
// "poga-ar", because the clean form keeps the base letter of É but puts a dash for č. The no-break
// space in the daily's text stays in the content. The federation entry keeps the feed's author,
// since its page supplies none.
const ProfileCase profileCases[] = {
    ProfileCase{"portal.html",
                settings::portalHost,
                "Les Parisiens ont dominé l'OL (1-3) dimanche soir au Groupama Stadium.",
                {"Le Paris Saint-Germain a fait un grand pas vers le titre en battant l'Olympique lyonnais.",
                 "Kylian Mbappé a ouvert le score dès la 12e minute, sur un service d'Ousmane Dembélé.",
                 "Lyon a réduit l'écart avant la pause, mais Gonçalo Ramos a scellé la victoire en fin de "
                 "match."},
                "Jean Dupont",
                {"Ligue 1", "Paris Saint-Germain", "Olympique lyonnais"},
                {"ligue-1", "paris-saint-germain", "olympique-lyonnais"},
                "le-psg-gagne-ligue-1-paris-saint-germain-olympique-lyonnais"},
    ProfileCase{"rugby_portal.html",
                settings::rugbyPortalHost,
                "Menés de dix points à la pause, les Toulousains l'ont emporté 27-24 grâce à un essai de "
                "Romain Ntamack.",
                {"Le Stade toulousain a longtemps souffert face à un Racing 92 conquérant.",
                 "À la 78e minute, Romain Ntamack a trouvé la faille au terme d'une longue séquence."},
                "Jean Dupont",
                {"Stade toulousain", "Racing 92"},
                {"stade-toulousain", "racing-92"},
                "le-psg-gagne-stade-toulousain-racing-92"},
    ProfileCase{
        "daily.html",
        settings::dailyHost,
        "Le Slovène a lâché Jonas Vingegaard à cinq kilomètres de l'arrivée et conforte son maillot "
        "jaune.",
        {"Tadej Pogacar a frappé fort dans les Pyrénées.",
         "Dans la dernière ascension, le leader d'UAE Emirates a placé une accélération\u00A0décisive.",
         "Jonas Vingegaard termine à plus d'une minute."},
        "Marie Martin",
        {"Tour de France", "Tadej Pogačar"},
        {"tour-de-france", "tadej-poga-ar"},
        "le-psg-gagne-tour-de-france-tadej-poga-ar"},
    ProfileCase{"federation.html",
                settings::federationHost,
                "Félix Lebrun a remporté son deuxième titre national dimanche à Metz.",
                {"Opposé à son frère Alexis en finale, le Montpelliérain s'est imposé en cinq manches (11-8, "
                 "9-11, 11-7, 12-14, 11-6).",
                 "Chez les dames, Prithika Pavade conserve sa couronne."},
                "Auteur du flux",
                {"Championnats de France", "Équipe de France"},
                {"championnats-de-france", "equipe-de-france"},
                "le-psg-gagne-championnats-de-france-equipe-de-france"},
    ProfileCase{"football_news.html",
                settings::footballNewsHost,
                "Selon nos informations, l'Olympique de Marseille a trouvé un accord pour un transfert de 20 "
                "millions d'euros.",
                {"Le club phocéen cherchait un avant-centre depuis le départ de son buteur.",
                 "Les discussions ont abouti vendredi soir, et la visite médicale est prévue lundi."},
                "Paul Bernard",
                {"Football"},
                {"football"},
                "le-psg-gagne-football"},
};

// Each fixture gives every field that its profile reads.
TEST_P(ProfileTest, SaysThatEachFieldOfItsProfileCameOut) {
  const sites::ArticleProfile* profile = sites::ArticleProfileOf(GetParam().host);
  // The pointer is null for a host without a profile, and the checks below dereference it, so the
  // test has to stop here.
  ASSERT_NE(profile, nullptr);
  News n = Record(linkOn(GetParam().host));
  PageFields read;
  EnrichFromPage(n, GetParam().host, html::Document::Parse(readArticle(GetParam().fixture)).value(), &read);
  // A flag must match whether the profile has a rule for that field. A profile without an author
  // rule must report false, even though the record still carries the feed's author.
  EXPECT_EQ(read.teaser, profile->teaser.has_value());
  EXPECT_EQ(read.paragraphs, profile->paragraphs.has_value());
  EXPECT_EQ(read.author, profile->author.has_value());
  EXPECT_EQ(read.tags, profile->tags.has_value());
}

INSTANTIATE_TEST_SUITE_P(Sites, ProfileTest, ::testing::ValuesIn(profileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& param) {
                           std::string name = param.param.fixture;
                           // Test names cannot hold a dot, so "rugby_portal.html" becomes
                           // "rugby_portal". Two fixtures with the same name before the first dot
                           // would clash.
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

struct FieldsCase {
  const char* name;
  const char* page;  // a page of the sports daily
  List feedTags;     // the tags that the feed gave the item
  // The second flag stands for the paragraphs and the fourth for the tags, as the cases below
  // show; {} means that nothing came out.
  PageFields read;   // what the profile read
};

class PageFieldsTest : public ArticleTest, public ::testing::WithParamInterface<FieldsCase> {};

// A field counts when the page gave it: not when its element is empty, nor when only the feed or
// the sport's default gave tags.
TEST_P(PageFieldsTest, CountsWhatThePageGave) {
  News n = Record(linkOn(settings::dailyHost));
  // An empty list leaves the tags absent, not present and empty, so that the sport's default comes
  // in.
  if (!GetParam().feedTags.empty()) {
    n.Tags = GetParam().feedTags;
    // Clean tags are built in step with the tags, as the two lists are matched by position.
    n.CleanTags = List{};
    for (const std::string& tag : GetParam().feedTags) {
      n.CleanTags->push_back(utils::Sanitize(tag));
    }
  }
  // All flags start as true, so the call must clear those that do not apply; setting the found
  // ones would not be enough.
  PageFields read{true, true, true, true};
  EXPECT_EQ(EnrichFromPage(n, settings::dailyHost, html::Document::Parse(GetParam().page).value(), &read),
            Enrichment::enriched);
  EXPECT_EQ(read.teaser, GetParam().read.teaser);
  EXPECT_EQ(read.paragraphs, GetParam().read.paragraphs);
  EXPECT_EQ(read.author, GetParam().read.author);
  EXPECT_EQ(read.tags, GetParam().read.tags);
}

// In the first case the feed's "PSG" must not count as a page tag, and in the second neither may
// the sport's default. One paragraph with text is enough for the flag although its neighbour is
// empty. In the last case the page's "PSG" adds nothing new to the record, yet the page did give
// it, so it counts.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageFieldsTest,
    ::testing::Values(
        FieldsCase{
            "NothingMatches", "<html><body><h1>Accès refusé</h1><p>Texte</p></body></html>", {"PSG"}, {}},
        FieldsCase{"EmptyElements",
                   "<h2 class=\"Article__chapo\"> </h2><span class=\"Author__name\"></span>"
                   "<div class=\"Paragraph__content\"> \n</div><nav class=\"RelatedLinks\">"
                   "<a class=\"RelatedLinks__link\"> </a></nav>",
                   {},
                   {}},
        FieldsCase{"OneEmptyParagraphAmongOthers",
                   "<p class=\"Paragraph__content\"></p><p class=\"Paragraph__content\">Texte</p>",
                   {},
                   {false, true, false, false}},
        FieldsCase{"APageTagThatTheFeedHadAlready",
                   "<nav class=\"RelatedLinks\"><a class=\"RelatedLinks__link\">PSG</a></nav>",
                   {"PSG"},
                   {false, false, false, true}}),
    [](const ::testing::TestParamInfo<FieldsCase>& param) { return std::string(param.param.name); });

// A profile added without its fixture and expected record fails here.
TEST(ProfileCases, CoverEveryArticleProfile) {
  for (const sites::ArticleProfile& profile : sites::ArticleProfiles()) {
    const auto covered = std::count_if(std::begin(profileCases), std::end(profileCases),
                                       [&](const ProfileCase& c) { return c.host == profile.site.host; });
    // Exactly one: 0 means that a profile has no test, 2 that two cases share a host.
    EXPECT_EQ(covered, 1) << profile.site.setting << " has no case of its own";
  }
  // Together with the loop above, equal sizes rule out a case whose host has no profile.
  EXPECT_EQ(std::size(profileCases), sites::ArticleProfiles().size());
}

// Any host that is not exactly one of the profiles' hosts, even one that names the same site.
TEST_F(ArticleTest, UnknownHostIsRecordedAndTheRecordStillCompleted) {
  // The daily's profile could read this page, so the missing teaser and content below show that
  // the host decides and not the markup.
  const std::string dailyPage = readArticle("daily.html");
  const std::string links[] = {
      "https://www.example.org/sport/psg.html",
      linkOn(std::string(settings::dailyHost) + ":443"),
      linkOn(utils::ToUpper(settings::dailyHost)),
  };
  for (const std::string& link : links) {
    const News before = Record(link);
    News n = before;
    EXPECT_EQ(Enrich(n, dailyPage), Enrichment::unknownHost) << link;
    // The error is the bare label, while the trace adds " : " and the link, which tells one
    // failing item from another.
    EXPECT_THAT(n.Error, Optional(std::string("unknown link host"))) << link;
    EXPECT_THAT(n.Trace, Optional("unknown link host : " + link));
    EXPECT_THAT(n.Redirect, Optional(link));
    EXPECT_FALSE(n.Teaser.has_value());
    EXPECT_FALSE(n.Content.has_value());
    EXPECT_EQ(n.Author, before.Author);
    EXPECT_THAT(n.Tags, Optional(ElementsAre("Football")));
    EXPECT_THAT(n.CleanTags, Optional(ElementsAre("football")));
    EXPECT_THAT(n.Haystack, Optional(std::string("le-psg-gagne-football")));
    expectFeedFieldsKept(before, n);
  }
}

// The name of the profile follows the same byte-for-byte host match as the reading itself.
TEST(ProfileNameOf, NamesTheProfileOfEachSiteHostAndNoneElse) {
  // scoreSiteHost is a known setting but has no article profile, so being listed in the settings
  // is not enough. An added port, upper case letters or an empty host give no name either.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {settings::portalHost, "portalHost"},
      {settings::rugbyPortalHost, "rugbyPortalHost"},
      {settings::dailyHost, "dailyHost"},
      {settings::federationHost, "federationHost"},
      {settings::footballNewsHost, "footballNewsHost"},
      {settings::scoreSiteHost, std::nullopt},
      {std::string(settings::dailyHost) + ":443", std::nullopt},
      {utils::ToUpper(settings::dailyHost), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [host, name] : cases) {
    EXPECT_EQ(ProfileNameOf(host), name) << host;
  }
}

TEST_F(ArticleTest, UnknownHostKeepsTheFeedTagsAndTrimsTheTrace) {
  // The trailing space and tab must disappear from both the trace and the redirect. The host is
  // passed directly, so this link is never parsed here.
  News n = Record("https://www.example.org/sport/psg.html \t");
  n.Tags = List{"Ligue 1"};
  n.CleanTags = List{"ligue-1"};
  EXPECT_EQ(EnrichFromPage(n, "www.example.org", html::Document::Parse("<p>x</p>").value()),
            Enrichment::unknownHost);
  EXPECT_THAT(n.Trace, Optional(std::string("unknown link host : https://www.example.org/sport/psg.html")));
  EXPECT_THAT(n.Redirect, Optional(std::string("https://www.example.org/sport/psg.html")));
  // Tags from the feed keep the sport's default out: "Football" is neither in the list nor in the
  // haystack.
  EXPECT_THAT(n.Tags, Optional(ElementsAre("Ligue 1")));
  EXPECT_THAT(n.Haystack, Optional(std::string("le-psg-gagne-ligue-1")));
}

TEST_F(ArticleTest, PageWithoutParagraphsRedirectsToTheTrimmedLink) {
  News n = Record(linkOn(settings::dailyHost) + " ");
  // A page of a known host that its profile finds nothing in is still read by that profile.
  EXPECT_EQ(
      EnrichFromPage(
          n, settings::dailyHost,
          html::Document::Parse("<html><body><h1>404</h1><p>Page introuvable</p></body></html>").value()),
      Enrichment::enriched);
  EXPECT_FALSE(n.Content.has_value());
  // The redirect is the link without the space appended above.
  EXPECT_THAT(n.Redirect, Optional(linkOn(settings::dailyHost)));
  // Finding nothing on a known site is not an error; only the redirect tells it apart from a full
  // article.
  EXPECT_FALSE(n.Error.has_value());
}

TEST_F(ArticleTest, EmptyParagraphsAreKeptAsEmptyTexts) {
  News n = Record(linkOn(settings::dailyHost));
  // The rule goes by the class and not the element name, so both the div and the span match.
  // Whitespace is trimmed away, but the empty text keeps its place in the list.
  Enrich(n, "<div class=\"Paragraph__content\"> \n</div><span class=\"Paragraph__content\"></span>");
  EXPECT_THAT(n.Content, Optional(ElementsAre("", "")));
  // The redirect depends on whether there is a list, not on its texts, so two empty paragraphs are
  // enough to prevent it.
  EXPECT_FALSE(n.Redirect.has_value());
}

TEST_F(ArticleTest, FederationPageWithOneParagraphHasOnlyATeaser) {
  News n = Record(linkOn(settings::federationHost));
  // On this site the first paragraph serves as the teaser and the rest as content. With a single
  // one nothing is left for the content, so the link becomes the redirect.
  Enrich(n, "<div class=\"news-description\"><p> Victoire des Bleus. </p></div>");
  EXPECT_THAT(n.Teaser, Optional(std::string("Victoire des Bleus.")));
  EXPECT_FALSE(n.Content.has_value());
  EXPECT_THAT(n.Redirect, Optional(n.Link));
  EXPECT_THAT(n.Author, Optional(std::string("Auteur du flux")));
}

TEST_F(ArticleTest, RugbyAuthorLosesOnlyTheFirstPar) {
  // The texts of all matching elements are joined, the first "Par " is removed wherever it stands,
  // and the rest is trimmed. So "Jean Par Paul" becomes "Jean Paul", and two elements give "Par
  // JeanPar Paul" and then "JeanPar Paul". The match is case-sensitive, which leaves "par Jean
  // Dupont" whole. Removal has to come before trimming: "Par " trimmed first would be "Par", which
  // no longer matches, and would stay as the author. An empty result counts as no author.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"<span class=\"storyfull__publisher-author-name\">Par Jean Dupont</span>", "Jean Dupont"},
      {"<span class=\"storyfull__publisher-author-name\">Par Jean Par Paul</span>", "Jean Par Paul"},
      {"<span class=\"storyfull__publisher-author-name\">Jean Par Paul</span>", "Jean Paul"},
      {"<span class=\"storyfull__publisher-author-name\"> par Jean Dupont </span>", "par Jean Dupont"},
      {"<span class=\"storyfull__publisher-author-name\">Par  Jean</span>", "Jean"},
      {"<span class=\"storyfull__publisher-author-name\">Par </span>", std::nullopt},
      {"<span class=\"storyfull__publisher-author-name\">Par Jean</span>"
       "<span class=\"storyfull__publisher-author-name\">Par Paul</span>",
       "JeanPar Paul"},
      {"<p>Sans auteur</p>", std::nullopt},
  };
  for (const auto& [page, expected] : cases) {
    News n = Record(linkOn(settings::rugbyPortalHost));
    Enrich(n, page);
    EXPECT_EQ(n.Author, expected) << page;
  }
}

// The page's author replaces the feed's on every profile that reads one, even with nothing.
TEST_F(ArticleTest, PageWithoutAuthorDropsTheFeedAuthorExceptOnTheFederation) {
  // The second value says whether the feed's author is expected to remain.
  const std::pair<const char*, bool> cases[] = {
      {settings::portalHost, false},       {settings::rugbyPortalHost, false}, {settings::dailyHost, false},
      {settings::footballNewsHost, false}, {settings::federationHost, true},
  };
  for (const auto& [host, kept] : cases) {
    News n = Record(linkOn(host));
    Enrich(n, "<html><body><p>Rien</p></body></html>");
    EXPECT_EQ(n.Author.has_value(), kept) << host;
  }
}

TEST_F(ArticleTest, PageTagsAreAddedOncePerCleanName) {
  News n = Record(linkOn(settings::dailyHost));
  // As the feed gave them for the category "Football, Ligue 1".
  n.Tags = List{"Football", "Ligue 1"};
  // The leading dash comes from the space after the comma in the category. It makes this clean
  // name differ from "ligue-1", which matters for the page tag of the same name below.
  n.CleanTags = List{"football", "-ligue-1"};
  Enrich(n,
         "<div class=\"RelatedLinks\">"
         "<a class=\"RelatedLinks__link\">FOOTBALL</a>"
         "<a class=\"RelatedLinks__link\"> Ligue 1 </a>"
         "<a class=\"RelatedLinks__link\">PSG</a>"
         "<a class=\"RelatedLinks__link\">PSG</a>"
         "<a class=\"RelatedLinks__link\">Ligue\u00A01</a>"
         "</div>");
  // Duplicates are judged by clean name. "FOOTBALL" gives "football", which is there already; "
  // Ligue 1 " is trimmed and gives "ligue-1", which differs from "-ligue-1" and is added; the
  // second "PSG" and the "Ligue 1" with a no-break space repeat names just added. A new tag keeps
  // its trimmed spelling from the page.
  EXPECT_THAT(n.Tags, Optional(ElementsAre("Football", "Ligue 1", "Ligue 1", "PSG")));
  EXPECT_THAT(n.CleanTags, Optional(ElementsAre("football", "-ligue-1", "ligue-1", "psg")));
  // The double dash is the joining dash followed by the one inside "-ligue-1".
  EXPECT_THAT(n.Haystack, Optional(std::string("le-psg-gagne-football--ligue-1-ligue-1-psg")));
}

TEST_F(ArticleTest, TeaserOfAllMatchesRunsTheTextsTogether) {
  const std::string twoTeasers =
      "<h2 class=\"Article__chapo\"> Le PSG</h2><h2 class=\"Article__chapo\">gagne </h2>"
      "<div class=\"Paragraph__content\">Texte</div>";
  News daily = Record(linkOn(settings::dailyHost));
  Enrich(daily, twoTeasers);
  // The texts are joined without a separator and trimmed only at the outer ends, so the words run
  // together.
  EXPECT_THAT(daily.Teaser, Optional(std::string("Le PSGgagne")));

  // The portal takes the first "h2" only.
  News portal = Record(linkOn(settings::portalHost));
  Enrich(portal, twoTeasers);
  EXPECT_THAT(portal.Teaser, Optional(std::string("Le PSG")));
}

TEST_F(ArticleTest, EmptyTeaserIsAbsent) {
  News n = Record(linkOn(settings::footballNewsHost));
  Enrich(n, "<h2 class=\"article__lead\"></h2><div class=\"article__content\"><p>Texte</p></div>");
  // An empty teaser is dropped, unlike an empty paragraph, which keeps its place in the content.
  EXPECT_FALSE(n.Teaser.has_value());
  EXPECT_THAT(n.Content, Optional(ElementsAre("Texte")));
}

TEST_F(ArticleTest, HaystackJoinsCleanTitleAndCleanTags) {
  // Empty parts are joined like the others: an empty title leaves a leading dash, and an empty tag
  // between two others gives a double dash. Without tags the sport's clean name is used.
  struct {
    std::string cleanTitle;
    std::optional<List> cleanTags;
    std::string haystack;
  } const cases[] = {
      {"le-psg-gagne", std::nullopt, "le-psg-gagne-football"},
      {"", std::nullopt, "-football"},
      {"le-psg-gagne", List{"ligue-1", "", "psg"}, "le-psg-gagne-ligue-1--psg"},
  };
  for (const auto& c : cases) {
    News n = Record(linkOn(settings::footballNewsHost));
    n.CleanTitle = c.cleanTitle;
    if (c.cleanTags) {
      n.CleanTags = c.cleanTags;
      // The haystack is built from the clean tags, so the display names can be filler, but their
      // number must match.
      n.Tags = List(c.cleanTags->size(), "x");
    }
    // An empty page adds no tags, so the haystack depends on the record alone.
    Enrich(n, "");
    EXPECT_THAT(n.Haystack, Optional(c.haystack));
    // Both lists must stay the same length, also when the sport's default has filled them.
    EXPECT_EQ(n.Tags->size(), n.CleanTags->size());
  }
}

// A link that does not parse fails before anything is fetched, with the parser's own error.
TEST_F(ArticleTest, LinkThatDoesNotParseIsReturnedUnchanged) {
  // The control character is what makes the parser refuse the link. The escape ends at the dot,
  // which is not a hexadecimal digit.
  const std::string link = linkOn(settings::dailyHost, "/article\x01.html");
  const utils::Result<url::Url> parsed = url::Parse(link);
  ASSERT_FALSE(parsed.ok());
  const News before = Record(link);
  News n = before;
  const utils::Result<Enrichment, Failure> fed = Feed(n);
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().step, Enrichment::linkFailed);
  EXPECT_EQ(fed.error().message, parsed.error().message);
  // Feed returns the failure without completing the record; the haystack and the redirect come
  // from RecordFailure, which the next test covers.
  EXPECT_FALSE(n.Haystack.has_value());
  EXPECT_FALSE(n.Redirect.has_value());
  EXPECT_EQ(n.Author, before.Author);
}

// A failure goes on the record with the label of its step, and the record is completed as for
// an unknown host: the feed's fields and tags stay, the link is the redirect, the haystack is made.
TEST_F(ArticleTest, AFailureIsRecordedAndTheRecordCompleted) {
  // Absent feedTags stand for a record without tags, which must end up with the sport's default.
  struct Case {
    Failure failure;
    std::optional<List> feedTags;
    const char* label = "";
    const char* haystack = "";
  };
  const Case cases[] = {
      {{Enrichment::linkFailed, "parse \"http://x/%zz\": invalid URL escape \"%zz\""},
       std::nullopt,
       "article link error",
       "le-psg-gagne-football"},
      {{Enrichment::pageFailed, " error while parsing response: response body exceeds 10 bytes\n"},
       List{"Ligue 1"},
       "article page error",
       "le-psg-gagne-ligue-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The trailing space shows that the redirect is trimmed here too.
    const News before = Record(linkOn(settings::dailyHost) + " ");
    News n = before;
    if (c.feedTags) {
      n.Tags = *c.feedTags;
      // The clean tag is fixed, so it fits only a case whose single tag is "Ligue 1".
      n.CleanTags = List{"ligue-1"};
    }
    // The step is handed back unchanged, so a caller can use it as the outcome for the item.
    EXPECT_EQ(RecordFailure(n, c.failure), c.failure.step);
    EXPECT_THAT(n.Error, Optional(std::string(c.label)));
    // The second message begins with a space and ends with a line break; neither may reach the
    // trace.
    EXPECT_THAT(n.Trace, Optional(utils::Trim(c.failure.message)));
    EXPECT_THAT(n.Redirect, Optional(linkOn(settings::dailyHost)));
    EXPECT_THAT(n.Haystack, Optional(std::string(c.haystack)));
    EXPECT_EQ(n.Tags, c.feedTags.value_or(List{"Football"}));
    EXPECT_FALSE(n.Content.has_value());
    EXPECT_FALSE(n.Teaser.has_value());
    EXPECT_EQ(n.Author, before.Author);
    expectFeedFieldsKept(before, n);
  }
}

}  // namespace
}  // namespace news
