// A DOCTYPE token met inside <noscript> in the head is one that a parser may forget to free.
// Built with the sanitizers, these tests fail at exit on any block left behind, so they guard
// the freeing.
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace html {
namespace {

TEST(NoscriptDoctype, ParsesAPageWithADoctypeInsideNoscript) {
  const Document doc = Document::Parse("<noscript><!DOCTYPE html><p class=\"x\">texte</p>").value();
  const std::vector<Element> found = doc.FindAll(Selector("p.x"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().Text(), "texte");
}

TEST(NoscriptDoctype, FreesEveryBlockOfManyStrayDoctypes) {
  std::string page = "<html><head><noscript>";
  for (int i = 0; i < 1000; ++i) {
    page += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"http://www.w3.org/TR/xhtml1.dtd\">";
  }
  page += "</noscript></head><body><div id=\"fin\">fin</div></body></html>";
  for (int round = 0; round < 20; ++round) {
    const Document doc = Document::Parse(page).value();
    const std::vector<Element> found = doc.FindAll(Selector("#fin"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().Text(), "fin");
  }
}

TEST(NoscriptDoctype, KeepsADocumentWhole) {
  // A document moved from one place to another takes its memory with it.
  Document doc = Document::Parse("<noscript><!DOCTYPE x><a href=\"/a\">a</a>").value();
  Document moved = std::move(doc);
  Document assigned = Document::Parse("<p>autre</p>").value();
  assigned = std::move(moved);
  EXPECT_EQ(AttrOfFirst(assigned.FindAll(Selector("a")), "href"), "/a");
}

}  // namespace
}  // namespace html
