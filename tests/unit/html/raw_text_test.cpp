// Character references in the texts of elements whose content the tokenizer reads in a state of
// its own: raw text keeps "&" as written, escapable raw text and foreign content decode it.
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct RawTextCase {
  const char* page;
  const char* selector;
  const char* text;  // of the matches
};

void PrintTo(const RawTextCase& c, std::ostream* os) {
  *os << c.page;
}

class References : public testing::TestWithParam<RawTextCase> {};

TEST_P(References, AreDecodedWhereTheStandardSays) {
  const RawTextCase& c = GetParam();
  const html::Document doc = html::Document::Parse(c.page).value();
  EXPECT_EQ(html::Text(doc.FindAll(html::Selector(c.selector))), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    RawText, References,
    testing::Values(RawTextCase{"<style>a &amp; b</style>", "style", "a &amp; b"},
                    // An end tag of another element is text too, and the references around it stay.
                    RawTextCase{"<style>a &amp; b</x></style>", "style", "a &amp; b</x>"},
                    RawTextCase{"<xmp>a &amp; </p> &lt;b&gt;</xmp>", "xmp", "a &amp; </p> &lt;b&gt;"},
                    RawTextCase{"<p>x<iframe>a &amp;</b> b&eacute;</iframe></p>", "iframe",
                                "a &amp;</b> b&eacute;"},
                    RawTextCase{"<noembed>&lt;</x>&gt;</noembed>", "noembed", "&lt;</x>&gt;"},
                    RawTextCase{"<noframes>a &amp;</x> &#233;</noframes>", "noframes", "a &amp;</x> &#233;"},
                    // A start of the element's own end tag that goes on otherwise.
                    RawTextCase{"<style>&amp;</sty>&amp;</styles>&amp;</style>", "style",
                                "&amp;</sty>&amp;</styles>&amp;"},
                    // A page that ends inside the raw text.
                    RawTextCase{"<style>a &amp;</x> b", "style", "a &amp;</x> b"},
                    // The text after the element is decoded again.
                    RawTextCase{"<style>&amp;</x></style><p>c &amp; d</p>", "p", "c & d"},
                    RawTextCase{"<xmp>&amp;</p></xmp><title>&amp;</x>&amp;</title>", "title", "&</x>&"}));

INSTANTIATE_TEST_SUITE_P(
    Elsewhere, References,
    testing::Values(RawTextCase{"<title>a &amp;</x> b</title>", "title", "a &</x> b"},
                    RawTextCase{"<textarea>a &amp;</x> &lt;</textarea>", "textarea", "a &</x> <"},
                    RawTextCase{"<script>a &amp;</x> b</script>", "script", "a &amp;</x> b"},
                    RawTextCase{"<script><!-- a &amp;</x> --></script>", "script", "<!-- a &amp;</x> -->"},
                    RawTextCase{"<svg><style>a &amp; b</x></style></svg>", "style", "a & b"},
                    RawTextCase{"<p>&amp;</x>&amp;</p>", "p", "&&"}));

}  // namespace
