// The feed corpus: feeds and the items that a mature open-source reader extracts from them. Every
// file must give the same title, description, link, published instant, author name, categories,
// enclosure URLs and picture, except the fields listed in `deviations`, where our mapping differs
// on purpose.
#include "feed/feed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Accepts a difference in one field of one corpus file. Both names are matched as exact strings:
// file must equal a Case name such as "rss/x.xml", and field must be one of the labels that
// differences() hands to its check. The comparison does not consult reason; it explains the entry
// to readers.
struct Deviation {
  std::string_view file;  // relative to the corpus folder
  std::string_view field;
  std::string_view reason;
};

// Our item picture comes from iTunes for RSS, none for Atom and image/banner_image for JSON Feed;
// the news layer falls back to the first enclosure and then to the description's first img itself.
constexpr Deviation deviations[] = {
    {"rss/feed_item_enclosure_-_rss_channel_item_enclosure.xml", "image",
     "the library makes an image/jpeg enclosure the picture; we keep it as an enclosure only"},
    {"rss/feed_item_fallbacks_-_rss_channel_item_extensions.xml", "image",
     "the library reads media:content as the picture; our mapping does not read Media RSS"},
    {"rss/feed_item_image_-_rss_channel_item_description.xml", "image",
     "the library takes the description's img as the picture; the news layer does that step itself"},
    {"rss/feed_item_image_-_rss_channel_item_content.xml", "image",
     "the library takes the img of content:encoded as the picture; we do not read content"},
    {"atom/feed_categories_-_atom_feed_categories.xml", "categories",
     "the library prefers a category's label; an Atom category is its term for us"},
    {"atom/feed_item_updated_-_atom03_feed_entry_modified.xml", "published",
     "the library falls back to the time of the last change; only the published time counts for us"},
};

// Binary mode hands the parser the bytes exactly as stored, line endings included. A file that
// cannot be opened gives an empty string, not an error; for an expectation, json::parse then
// throws on that empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// RFC 3339 as the expectations write it, read independently of the parser under test.
struct Instant {
  long long seconds = 0;
  // Counts forward from seconds, 0 to 999999999, also for instants before 1970.
  int nanos = 0;
  bool operator==(const Instant&) const = default;
};

// Gives nullopt unless the text starts with a full date and time and then names a zone.
// "2006-01-02T15:04:05.5+01:00" gives the seconds of 14:04:05Z and 500000000 nanos.
std::optional<Instant> rfc3339(const std::string& s) {
  std::tm tm{};
  int consumed = 0;
  // %n stores how many characters were read and is not counted in the result, so six means that
  // every date and time field was found.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0. timegm then reads the fields as UTC, where
  // mktime would apply the time zone of the machine running the test.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  Instant t{static_cast<long long>(timegm(&tm)), 0};
  std::size_t p = static_cast<std::size_t>(consumed);
  if (p < s.size() && s[p] == '.') {
    // The value of the first decimal in nanoseconds, divided by ten per digit: ".52" gives 5 *
    // 100000000 + 2 * 10000000 = 520000000. After nine digits the scale is 0, so further digits
    // add nothing.
    int scale = 100000000;
    for (++p; p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])); ++p, scale /= 10) {
      t.nanos += (s[p] - '0') * scale;
    }
  }
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int h = 0;
    int m = 0;
    if (std::sscanf(s.c_str() + p + 1, "%2d:%2d", &h, &m) != 2) {
      return std::nullopt;
    }
    // A zone ahead of UTC is subtracted to reach UTC: "+01:00" takes off 3600 seconds, "-05:30"
    // adds 19800.
    t.seconds -= (s[p] == '-' ? -1 : 1) * (h * 3600 + m * 60);
  } else if (p >= s.size() || s[p] != 'Z') {
    return std::nullopt;
  }
  return t;
}

// A missing key and a value of another type both give "", so an expectation that omits a field
// equals an item that leaves it empty. The type test comes first because get<std::string>() throws
// on anything but a string.
std::string textField(const json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string nestedText(const json& item, const char* outer, const char* inner) {
  const auto it = item.find(outer);
  return it != item.end() && it->is_object() ? textField(*it, inner) : std::string();
}

// Only the first author counts. The empty() test must precede front(), which is undefined on an
// empty array.
std::string firstAuthorName(const json& item) {
  const auto it = item.find("authors");
  return it != item.end() && it->is_array() && !it->empty() && it->front().is_object()
             ? textField(it->front(), "name")
             : std::string();
}

// Keeps order and duplicates, and both matter when the lists are compared. A category that is not
// a string makes get throw, which fails the test.
std::vector<std::string> categoriesOf(const json& item) {
  std::vector<std::string> out;
  const auto it = item.find("categories");
  if (it != item.end() && it->is_array()) {
    for (const json& c : *it) {
      out.push_back(c.get<std::string>());
    }
  }
  return out;
}

// An enclosure without a url still adds "", so the list keeps one entry for each enclosure.
std::vector<std::string> enclosuresOf(const json& item) {
  std::vector<std::string> out;
  const auto it = item.find("enclosures");
  if (it != item.end() && it->is_array()) {
    for (const json& e : *it) {
      out.push_back(textField(e, "url"));
    }
  }
  return out;
}

// Meant for comparing and for messages, not as a decimal number: nanos is not padded, so 5 seconds
// and 50000000 nanos read "5.50000000". Different instants still give different texts.
std::string instantText(const std::optional<Instant>& t) {
  return t ? std::to_string(t->seconds) + "." + std::to_string(t->nanos) : std::string("(none)");
}

std::string listText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (const std::string& s : v) {
    // The size is 1 only while the text is just the opening bracket, which is when no comma is
    // due. One empty string gives [""], so it differs from an empty list.
    out += (out.size() > 1 ? ", \"" : "\"") + s + "\"";
  }
  return out + "]";
}

// The fields where one item differs from its expectation, each with both values.
std::vector<std::pair<std::string, std::string>> differences(const json& want, const feed::Item& got) {
  std::vector<std::pair<std::string, std::string>> out;
  // Every field is reduced to text first, so one comparison serves strings, lists and times alike.
  // The label becomes the key that deviationFor() looks up.
  auto check = [&](const char* field, const std::string& expected, const std::string& actual) {
    if (expected != actual) {
      out.emplace_back(field, "want \"" + expected + "\", got \"" + actual + "\"");
    }
  };
  check("title", textField(want, "title"), got.title);
  check("description", textField(want, "description"), got.description);
  check("link", textField(want, "link"), got.link);
  // JSON Feed 1.1 expectations list the authors only.
  std::string author = nestedText(want, "author", "name");
  if (author.empty()) {
    author = firstAuthorName(want);
  }
  // value_or("") makes an absent author or picture equal to an empty one here, matching how
  // textField treats the expectation.
  check("author", author, got.authorName.value_or(""));
  check("image", nestedText(want, "image", "url"), got.imageUrl.value_or(""));
  check("categories", listText(categoriesOf(want)), listText(got.categories));
  check("enclosures", listText(enclosuresOf(want)), listText(got.enclosures));
  const std::string published = textField(want, "publishedParsed");
  const std::optional<Instant> wantTime = published.empty() ? std::nullopt : rfc3339(published);
  const std::optional<Instant> gotTime =
      got.published ? std::optional<Instant>(Instant{got.published->unixSeconds, got.published->nanoseconds})
                    : std::nullopt;
  check("published", instantText(wantTime), instantText(gotTime));
  return out;
}

// The pointer leads into the constant table, so it stays valid. Null means that the difference is
// a real failure.
const Deviation* deviationFor(const std::string& file, const std::string& field) {
  for (const Deviation& d : deviations) {
    if (d.file == file && d.field == field) {
      return &d;
    }
  }
  return nullptr;
}

struct Case {
  std::string name;  // relative to the corpus folder
  fs::path feed;
  fs::path expected;
};

// Pairs each feed with its expectation by name: x.xml goes with x.json, but in the json folder
// both files end in .json, so x.json goes with x_expected.json and the suffix keeps expectations
// from being taken for feeds.
std::vector<Case> casesOf(const std::string& format) {
  std::vector<Case> cases;
  const fs::path dir = fs::path(SPORTSCRAPE_FEED_CORPUS) / format;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const fs::path& p = e.path();
    const std::string stem = p.stem().string();
    if (format == "json") {
      if (p.extension() == ".json" && !stem.ends_with("_expected")) {
        cases.push_back({format + "/" + p.filename().string(), p, dir / (stem + "_expected.json")});
      }
    } else if (p.extension() == ".xml") {
      cases.push_back({format + "/" + p.filename().string(), p, dir / (stem + ".json")});
    }
  }
  // A directory iterator promises no order; sorting makes runs and their reports repeatable.
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

class CorpusTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, ItemsMatchTheExpectations) {
  // Must come before casesOf(), whose directory iterator throws on a folder that does not exist.
  if (!fs::is_directory(SPORTSCRAPE_FEED_CORPUS)) {
    GTEST_SKIP() << "no feed corpus in " << SPORTSCRAPE_FEED_CORPUS
                 << " (configure with -DSPORTSCRAPE_FEED_CORPUS_DIR=FOLDER to read it elsewhere)";
  }
  const std::vector<Case> cases = casesOf(GetParam());
  // Without this an empty folder would pass with nothing compared, and the percentage below would
  // divide by zero.
  ASSERT_FALSE(cases.empty()) << "no corpus files under " << SPORTSCRAPE_FEED_CORPUS << "/" << GetParam();
  int passed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json want = json::parse(readFile(c.expected));
    const utils::Result<std::vector<feed::Item>> got = feed::Parse(readFile(c.feed));
    // A feed that does not parse ends the whole test for this format, since got-> is read from
    // here on; later files are not compared and no summary is printed.
    ASSERT_TRUE(got.ok()) << got.error().message;
    const json wantItems = want.contains("items") && want["items"].is_array() ? want["items"] : json::array();
    bool same = wantItems.size() == got->size();
    EXPECT_EQ(wantItems.size(), got->size());
    std::vector<std::string> deviated;
    // With unequal counts no item is compared, as wantItems[i] could run past its end. Otherwise
    // the loop stops after the first item with an unlisted difference, though that item's fields
    // are all reported because same is only tested between items.
    for (std::size_t i = 0; same && i < got->size(); ++i) {
      for (const auto& [field, detail] : differences(wantItems[i], (*got)[i])) {
        if (deviationFor(c.name, field) != nullptr) {
          deviated.push_back(field);
          continue;
        }
        same = false;
        ADD_FAILURE() << "item " << i << " " << field << ": " << detail;
      }
    }
    // A listed deviation that no longer shows is stale: the list must say what we really do.
    for (const Deviation& d : deviations) {
      if (d.file == c.name) {
        // When the loop above was cut short, deviated may be incomplete, so this can fail merely
        // as a consequence of the earlier failure.
        EXPECT_NE(std::find(deviated.begin(), deviated.end(), d.field), deviated.end())
            << d.field << " no longer differs; drop it from the deviations";
      }
    }
    // A file whose only differences are listed deviations counts as a match.
    passed += same ? 1 : 0;
  }
  std::printf("[ corpus   ] %s: %d of %zu files match (%.0f %%)\n", GetParam().c_str(), passed, cases.size(),
              100.0 * passed / static_cast<double>(cases.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, CorpusTest, testing::Values("atom", "rss", "json"));

}  // namespace
