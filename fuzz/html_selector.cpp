// The selector compiler, and the matching of what it accepts: the front of the input is the
// selector text, the rest the page it is run on.
#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string text = provider.ConsumeRandomLengthString(256);
  auto selector = html::Selector::Parse(text);
  if (!selector) {
    fuzz::Check(!selector.error().message.empty(), "a refused selector says why");
    return 0;
  }
  fuzz::Check(selector->Text() == text, "a selector keeps its text");
  fuzz::Check(!selector->Parts().empty(), "a selector has a compound");
  for (const html::SelectorPart& part : selector->Parts()) {
    fuzz::Check(!part.name.empty() || !part.ids.empty() || !part.classes.empty(),
                "a compound asks for something");
    for (const char c : part.name) {
      fuzz::Check(c < 'A' || c > 'Z', "an element name is lower case");
    }
  }

  const std::string page = provider.ConsumeRemainingBytesAsString();
  const utils::Result<html::Document> parsed = html::Document::Parse(page);
  if (!parsed) {
    return 0;
  }
  const html::Document& doc = *parsed;
  const std::vector<html::Element> matches = doc.FindAll(*selector);
  const std::set<html::Element> nodes(matches.begin(), matches.end());
  fuzz::Check(nodes.size() == matches.size(), "FindAll gives each element once");
  // What is inside a match and matches too is among the document's matches. A few matches are
  // enough: looking inside all of them costs the square of a deeply nested page.
  for (std::size_t i = 0; i < matches.size() && i < 8; ++i) {
    for (const html::Element& inner : matches[i].FindAll(*selector)) {
      fuzz::Check(inner != matches[i], "an element is not inside itself");
      fuzz::Check(nodes.count(inner) == 1, "a match inside a match is a match of the document");
    }
  }
  return 0;
}
