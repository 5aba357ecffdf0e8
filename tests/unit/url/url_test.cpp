#include "url/url.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One address with the parts expected from it. The opaque part has no column here and is covered
// by tests of its own.
struct ParseCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* host;
  const char* path;
  // Without its "?" and still escaped.
  const char* rawQuery;
  const char* fragment;
  bool hasQuery;
};

// Labels a failing row with the address alone, since the expected parts appear in the failed
// comparisons.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.text;
}

class ParseValid : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseValid, SplitsTheParts) {
  const ParseCase& c = GetParam();
  auto u = url::Parse(c.text);
  // An assertion and not an expectation, because the lines below reach into the value, which a
  // failed parse doesn't have.
  ASSERT_TRUE(u.ok()) << u.error().message;
  EXPECT_EQ(u->scheme, c.scheme);
  EXPECT_EQ(u->user, c.user);
  EXPECT_EQ(u->host, c.host);
  EXPECT_EQ(u->path, c.path);
  EXPECT_EQ(u->rawQuery, c.rawQuery);
  EXPECT_EQ(u->fragment, c.fragment);
  EXPECT_EQ(u->hasQuery, c.hasQuery);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseValid,
    testing::Values(
        ParseCase{"https://www.scores.example/ligue-1/", "https", "", "www.scores.example", "/ligue-1/", "",
                  "", false},
        ParseCase{"HTTP://Example.COM/A?b=1#frag", "http", "", "Example.COM", "/A", "b=1", "frag", true},
        ParseCase{"http://user:pw@host:8080/p", "http", "user:pw", "host:8080", "/p", "", "", false},
        ParseCase{"http://a@b@host/", "http", "a@b", "host", "/", "", "", false},
        ParseCase{"http://192.0.2.1:80", "http", "", "192.0.2.1:80", "", "", "", false},
        ParseCase{"http://[::1]:9050/x", "http", "", "[::1]:9050", "/x", "", "", false},
        ParseCase{"http://[fe80::1%25eth0]/", "http", "", "[fe80::1%eth0]", "/", "", "", false},
        ParseCase{"http://h/caf%C3%A9%20au%2Flait", "http", "", "h", "/café au/lait", "", "", false},
        // The raw query is kept as written, escapes and "+" included.
        ParseCase{"http://h/p?a=%20b+c&d", "http", "", "h", "/p", "a=%20b+c&d", "", true},
        ParseCase{"http://h/p?", "http", "", "h", "/p", "", "", true},
        ParseCase{"http://h/p?a?b", "http", "", "h", "/p", "a?b", "", true},
        ParseCase{"http://h/p#a%20b", "http", "", "h", "/p", "", "a b", false},
        ParseCase{"http://h:/p", "http", "", "h:", "/p", "", "", false},
        ParseCase{"a+b-c.d://h/", "a+b-c.d", "", "h", "/", "", "", false},
        // Relative references: the asynchronous-request address of the portals is one.
        ParseCase{"/ajax/rounds?b=2&a=1", "", "", "", "/ajax/rounds", "b=2&a=1", "", true},
        ParseCase{"ajax/rounds", "", "", "", "ajax/rounds", "", "", false},
        ParseCase{"./a:b", "", "", "", "./a:b", "", "", false},
        ParseCase{"//cdn.example/x", "", "", "cdn.example", "/x", "", "", false},
        ParseCase{"///x", "", "", "", "///x", "", "", false},
        ParseCase{"?q=1", "", "", "", "", "q=1", "", true}, ParseCase{"", "", "", "", "", "", "", false}));

// With no slash after the scheme's colon, the rest goes to the opaque part and both host and path
// stay empty. The query is still cut off at the "?".
TEST(Parse, KeepsTheOpaquePartOfASchemeWithoutSlash) {
  auto u = url::Parse("mailto:someone@example.org?subject=x");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "mailto");
  EXPECT_EQ(u->opaque, "someone@example.org");
  EXPECT_EQ(u->rawQuery, "subject=x");
  EXPECT_EQ(u->host, "");
  EXPECT_EQ(u->path, "");
}

// The C0 controls and spaces before and after an address are no part of it, as the URL standard
// reads one: the text parses as it would without them.
TEST(Parse, BlanksAroundTheTextAreNoPartOfIt) {
  const std::pair<const char*, const char*> cases[] = {
      {" http://www.site.example/actu/1", "http://www.site.example/actu/1"},
      {"\thttp://www.site.example/actu/1\r\n", "http://www.site.example/actu/1"},
      {"\x01\x1f http://www.site.example/actu/1?a=b \x1f", "http://www.site.example/actu/1?a=b"},
      {"  /actu/1  ", "/actu/1"},
  };
  for (const auto& [padded, bare] : cases) {
    SCOPED_TRACE(padded);
    auto got = url::Parse(padded);
    auto want = url::Parse(bare);
    ASSERT_TRUE(got.ok()) << got.error().message;
    ASSERT_TRUE(want.ok()) << want.error().message;
    EXPECT_EQ(got->scheme, want->scheme);
    EXPECT_EQ(got->host, want->host);
    EXPECT_EQ(got->path, want->path);
    EXPECT_EQ(got->rawQuery, want->rawQuery);
  }
}

struct InvalidCase {
  const char* text;
  // The complete message, so a change of wording in the parser fails these rows.
  const char* message;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
  *os << c.text;
}

class ParseInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(ParseInvalid, GivesAClearMessage) {
  const InvalidCase& c = GetParam();
  auto u = url::Parse(c.text);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseInvalid,
    testing::Values(
        InvalidCase{"http://h/a\nb", "parse \"http://h/a\\nb\": invalid control character in URL"},
        InvalidCase{"http://h/\x7f", "parse \"http://h/\\x7f\": invalid control character in URL"},
        InvalidCase{"\thttp://h/a\tb", "parse \"\\thttp://h/a\\tb\": invalid control character in URL"},
        InvalidCase{"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
        InvalidCase{"http://h/a%2", "parse \"http://h/a%2\": invalid URL escape \"%2\""},
        InvalidCase{"http://h/a%", "parse \"http://h/a%\": invalid URL escape \"%\""},
        InvalidCase{"http://h/#%g0", "parse \"http://h/#%g0\": invalid URL escape \"%g0\""},
        InvalidCase{"http://h:80x/", "parse \"http://h:80x/\": invalid port \":80x\" after host"},
        InvalidCase{"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
        InvalidCase{"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
        InvalidCase{"http://[::g]/", "parse \"http://[::g]/\": invalid character \"g\" in host name"},
        InvalidCase{":foo", "parse \":foo\": missing protocol scheme"},
        InvalidCase{"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
        InvalidCase{"http://ho st/", "parse \"http://ho st/\": invalid character \" \" in host name"},
        InvalidCase{"http://ho{st/", "parse \"http://ho{st/\": invalid character \"{\" in host name"},
        InvalidCase{"http://h%41/", "parse \"http://h%41/\": invalid URL escape \"%41\""},
        InvalidCase{"http://us er@h/", "parse \"http://us er@h/\": invalid userinfo"},
        InvalidCase{"http://u%zz@h/", "parse \"http://u%zz@h/\": invalid URL escape \"%zz\""},
        // A password never reaches a message.
        InvalidCase{"http://user:secret@h:x/",
                    "parse \"http://user:***@h:x/\": invalid port \":x\" after host"}));

TEST(Parse, ReadsASchemeWithAColonInItsOpaquePart) {
  // "a:b/c" reads as scheme "a"; only a relative reference may not hold a colon first.
  auto u = url::Parse("a:b/c");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "a");
  // The slash comes after the first opaque character, so it doesn't turn the rest into a path.
  EXPECT_EQ(u->opaque, "b/c");
}

struct HostPortCase {
  const char* text;
  const char* hostname;
  const char* port;
};

// Both accessors take the host apart: "[::1]:443" gives "::1" without brackets and "443" without
// the colon. A colon with nothing after it, as in "h:", reads the same as no port at all, and a
// relative address gives two empty texts.
TEST(Url, HostnameAndPort) {
  const HostPortCase cases[] = {
      {"http://www.scores.example/", "www.scores.example", ""},
      {"http://www.scores.example:8080/", "www.scores.example", "8080"},
      {"http://[::1]/", "::1", ""},
      {"http://[::1]:443/", "::1", "443"},
      {"http://h:/", "h", ""},
      {"/relative", "", ""},
  };
  for (const HostPortCase& c : cases) {
    auto u = url::Parse(c.text);
    // Stops the whole test at the first address that doesn't parse, since the accessors need a
    // value.
    ASSERT_TRUE(u.ok()) << c.text;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.text;
    EXPECT_EQ(u->Port(), c.port) << c.text;
  }
}

struct EscapeCase {
  const char* path;
  const char* escaped;
};

// The input is a decoded path, so a percent sign is plain data and becomes "%25"; escaping a path
// twice would change it. Non-ASCII text is escaped byte by byte with capital hex digits: the two
// bytes of "é" become "%C3%A9".
TEST(EscapePath, KeepsTheAllowedSetAndEscapesEveryOtherByte) {
  const EscapeCase cases[] = {
      {"/AZaz09-_.~$&+,/:;=@", "/AZaz09-_.~$&+,/:;=@"},
      {"/a b?c#d%e", "/a%20b%3Fc%23d%25e"},
      {"/équipe", "/%C3%A9quipe"},
      {"\"<>\\^`{|}!'()*[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%21%27%28%29%2A%5B%5D"},
      {"", ""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(url::EscapePath(c.path), c.escaped) << c.path;
  }
}

struct TextFormCase {
  // The rows fill this with designated initialisers, which C++ accepts only in the order of Url's
  // own declarations. Fields left out keep their defaults.
  url::Url u;
  const char* text = nullptr;
};

// A path without a leading slash gets one, and an empty path becomes "/". As the path is held
// decoded, a "?" or "#" inside it is data: "match/1?x=2#y" is written "/match/1%3Fx=2%23y", or its
// tail would read as a query and a fragment. The raw query is added without a second escaping.
TEST(TextForm, WritesSchemeHostEscapedPathAndQuery) {
  const TextFormCase cases[] = {
      {{.scheme = "https", .host = "www.scores.example", .path = "/ligue-1/2021-01"},
       "https://www.scores.example/ligue-1/2021-01"},
      {{.scheme = "https", .host = "h", .path = "match/1?x=2#y"}, "https://h/match/1%3Fx=2%23y"},
      {{.scheme = "https", .host = "h", .path = "/100%"}, "https://h/100%25"},
      {{.scheme = "https", .host = "h", .path = ""}, "https://h/"},
      {{.scheme = "https", .host = "h:8443", .path = "/a", .rawQuery = "a=1&roundid=%C3%A9"},
       "https://h:8443/a?a=1&roundid=%C3%A9"},
      // A "?" alone adds nothing; user and fragment are no part of the text form.
      {{.scheme = "http", .user = "u", .host = "h", .path = "/a", .fragment = "f", .hasQuery = true},
       "http://h/a"},
  };
  for (const TextFormCase& c : cases) {
    EXPECT_EQ(url::TextForm(c.u), c.text);
  }
}

// Parse turns "%3F" into "?" and TextForm turns it back. The text survives unchanged because its
// path uses the very escapes EscapePath writes, capital hex digits included; the query is never
// decoded.
TEST(TextForm, RoundTripsAParsedPath) {
  auto u = url::Parse("https://www.scores.example/caf%C3%A9/a%20b%3F?q=%20");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(url::TextForm(*u), "https://www.scores.example/caf%C3%A9/a%20b%3F?q=%20");
}

struct QueryCase {
  const char* raw;
  // Each name maps to its values in the order they were read.
  url::Query decoded;
};

// Both "&" and ";" separate pairs, and empty pieces between them are skipped. The first "=" ends
// the name, so "a=b=c" gives "b=c", and a name without "=" gets one empty value. A plus sign is a
// blank but "%2B" is a plus: "a+b%20c%2B" gives "a b c+".
TEST(ParseQuery, CutsDecodesAndKeepsRepeatedValues) {
  const QueryCase cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", {"1"}}, {"b", {"2"}}}},
      {"a=1;b=2", {{"a", {"1"}}, {"b", {"2"}}}},
      {"&&a=1&;", {{"a", {"1"}}}},
      {"a", {{"a", {""}}}},
      {"a=", {{"a", {""}}}},
      {"a=b=c", {{"a", {"b=c"}}}},
      {"a=1&a=2&a=1", {{"a", {"1", "2", "1"}}}},
      {"x+y=a+b%20c%2B", {{"x y", {"a b c+"}}}},
      {"n%C3%A9=%C3%A9t%C3%A9", {{"n\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}}}},
      // A pair with a malformed escape is dropped, the others stay.
      {"a=%zz&b=1&c%2=2&d=%", {{"b", {"1"}}}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(url::ParseQuery(c.raw), c.decoded) << c.raw;
  }
}

struct EncodeCase {
  url::Query q;
  const char* encoded;
};

// Names are ordered by byte value, so "B" comes before "a", while the values of one name keep
// their order. A name with an empty list writes nothing, but one holding an empty text writes
// "b=". A blank becomes "+", so a real plus has to be written "%2B".
TEST(EncodeQuery, SortsNamesAndFormEncodes) {
  const EncodeCase cases[] = {
      {{}, ""},
      {{{"b", {"2"}}, {"a", {"1"}}, {"roundid", {"7"}}}, "a=1&b=2&roundid=7"},
      {{{"a", {"2", "1"}}}, "a=2&a=1"},
      {{{"a", {}}, {"b", {""}}}, "b="},
      {{{"a b", {"x y+z/é~-_."}}}, "a+b=x+y%2Bz%2F%C3%A9~-_."},
      {{{"B", {"1"}}, {"a", {"1"}}}, "B=1&a=1"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(url::EncodeQuery(c.q), c.encoded);
  }
}

TEST(Query, ParseThenEncodeOrdersTheNames) {
  // The two values of "b" end up side by side although "roundid" stood between them. "%7e" comes
  // back as a bare "~", which the encoder doesn't escape.
  EXPECT_EQ(url::EncodeQuery(url::ParseQuery("b=2&a=%7e1&roundid=&b=3")), "a=~1&b=2&b=3&roundid=");
}

}  // namespace
