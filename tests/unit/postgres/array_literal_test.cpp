/*
 * Checks the text form of PostgreSQL arrays in both directions. arrayLiteral writes a list of
 * strings as one literal, and parseArrayLiteral reads a literal into elements that may be null.
 * One test pins the exact text written, the next feeds that text to the parser, and the rest give
 * the parser the server's forms and malformed input.
 */
#include "postgres/array_literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace postgres {
namespace {

using Elements = std::vector<std::optional<std::string>>;

TEST(ArrayLiteralTest, QuotesEveryElementAndEscapesQuotesAndBackslashes) {
  EXPECT_EQ(arrayLiteral({}), "{}");
  // Without the quotes this would be {}, which reads back as a list with no elements.
  EXPECT_EQ(arrayLiteral({""}), "{\"\"}");
  // The quotes keep the word NULL from reading back as a null element, and the comma from
  // splitting a,b in two.
  EXPECT_EQ(arrayLiteral({"NULL", "a,b"}), "{\"NULL\",\"a,b\"}");
  EXPECT_EQ(arrayLiteral({"say \"hi\"", "c:\\dir"}), "{\"say \\\"hi\\\"\",\"c:\\\\dir\"}");
}

TEST(ArrayLiteralTest, RoundTripKeepsEveryElementVerbatim) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"", ""},
      {"NULL", "null", "Null"},
      {"a,b", "{braces}", "}", "{"},
      {"\"", "\\", "\\\"", "end\\"},
      {" leading", "trailing ", " ", "\t"},
      {"Équipe de France", "l'OM", "Paris Saint-Germain"},
      {"line\nbreak"},
  };
  for (const auto& list : lists) {
    const std::string literal = arrayLiteral(list);
    auto parsed = parseArrayLiteral(literal);
    ASSERT_TRUE(parsed.ok()) << literal << ": " << parsed.error().message;
    // Every expected element holds a value, so a "NULL" that came back as std::nullopt would fail
    // the comparison.
    Elements expected(list.begin(), list.end());
    EXPECT_EQ(*parsed, expected) << literal;
  }
}

struct ParseCase {
  const char* text;
  Elements elements;
};

class ParseServerFormTest : public testing::TestWithParam<ParseCase> {};

// The forms the server writes: unquoted when plain, quoted when needed, NULL bare.
TEST_P(ParseServerFormTest, ReadsTheElements) {
  auto parsed = parseArrayLiteral(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, GetParam().elements);
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseServerFormTest,
                         testing::Values(ParseCase{"{}", {}}, ParseCase{"{a}", {"a"}},
                                         ParseCase{"{a,b}", {"a", "b"}}, ParseCase{"{NULL}", {std::nullopt}},
                                         ParseCase{"{null,x}", {std::nullopt, "x"}},
                                         ParseCase{"{\"NULL\"}", {"NULL"}}, ParseCase{"{\\NULL}", {"NULL"}},
                                         ParseCase{"{\"\",\"a b\"}", {"", "a b"}},
                                         ParseCase{"{\"a\\\"b\",c\\,d}", {"a\"b", "c,d"}},
                                         ParseCase{" { a , b } ", {"a", "b"}}, ParseCase{"{a\\ }", {"a "}},
                                         ParseCase{"[0:1]={x,y}", {"x", "y"}},
                                         ParseCase{"{Journée 1,Finale}", {"Journée 1", "Finale"}}));

TEST(ParseArrayLiteralTest, RefusesMalformedAndNestedArrays) {
  // {{a},{b}} is a valid array to the server, but the result is a flat list with no place for a
  // second dimension.
  for (const char* text : {"", "a", "{", "{a", "a}", "{a,}", "{,}", "{\"a}", "{a}x", "{{a},{b}}", "{a\"b}",
                           "[1:2][1:1]={{a},{b}}", "[0:1]{a}", "{\"a\"b}"}) {
    auto parsed = parseArrayLiteral(text);
    EXPECT_FALSE(parsed.ok()) << "accepted: " << text;
  }
}

}  // namespace
}  // namespace postgres
