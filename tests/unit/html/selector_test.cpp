/*
 * Runs literal texts through html::Selector::Parse, one test per text, to fix which syntax
 * compiles and which is refused. A refusal must quote the selector in its message. The constructor
 * takes the same texts but ends the process on a bad one, so a death test covers it.
 */
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Refused : public testing::TestWithParam<const char*> {};

TEST_P(Refused, IsAnErrorNamingTheSelector) {
  utils::Result<html::Selector> s = html::Selector::Parse(GetParam());
  ASSERT_FALSE(s.ok());
  // The quotes are part of the search, so the message must hold the selector exactly as given, not
  // a trimmed form of it.
  EXPECT_NE(s.error().message.find(std::string("\"") + GetParam() + "\""), std::string::npos)
      << s.error().message;
}

INSTANTIATE_TEST_SUITE_P(OtherSyntax, Refused,
                         testing::Values("div > p", "div>p", ">p", "p>", "a + b", "a~b", "a, b", "a,b",
                                         "[href]", "a[href]", "a:hover", "::before", "p:first-child", "*",
                                         "div *", "*.x", "a|b", "", "   ", ".", "#", "p.", "div#", ".1col",
                                         ".-2x", "..a", "p.\\", "\"p\""));

class Accepted : public testing::TestWithParam<const char*> {};

TEST_P(Accepted, Compiles) {
  utils::Result<html::Selector> s = html::Selector::Parse(GetParam());
  EXPECT_TRUE(s.ok()) << s.error().message;
}

// A CSS hex escape ends at one space, so the backslash, 31 and space before col spell the class
// 1col.
INSTANTIATE_TEST_SUITE_P(NamesClassesIds, Accepted,
                         testing::Values("h2", "H2", "my-widget", ".lm3_eq1", "#results-match-nav", "#1st",
                                         ".-x", ".--x", "._x", ".caf\xC3\xA9", ".a\\.b", ".\\31 col",
                                         "td.lm1", ".a.b#c", "#c.a.b", "#a#b", "div.font-bold",
                                         ".flex a.caption-s5-fx div.font-bold"));

TEST(SelectorDeathTest, BadSelectorInCodeEndsTheProcess) {
  // The constructor runs in a child process, whose standard error must match the last argument as
  // a regular expression.
  EXPECT_EXIT(html::Selector("ul > li"), testing::ExitedWithCode(1), "ul > li");
}

}  // namespace
