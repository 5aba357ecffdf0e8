// What a parse takes besides time: threads, deep pages, and what the tree keeps.
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::size_t threadCount() {
  std::size_t n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return 0;
  }
  while (const dirent* entry = readdir(dir)) {
    n += entry->d_name[0] != '.' ? 1 : 0;
  }
  closedir(dir);
  return n;
}

std::string articleLike() {
  std::string page =
      "<!DOCTYPE html><html><head><title>t</title><script>var a = 1 < 2;</script></head><body>";
  for (int i = 0; i < 300; ++i) {
    page += "<div class=card><a href=\"/a/" + std::to_string(i) +
            "\"><img src=x.jpg><p>Texte du paragraphe " + std::to_string(i) + " &amp; suite</p></a></div>";
  }
  return page + "</body></html>";
}

// The parser's default mode runs two threads per parser; ours must run in the caller's thread,
// while parsing and while the documents live.
TEST(Parsing, StartsNoThread) {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> most{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      const std::size_t n = threadCount();
      if (n > most.load()) {
        most.store(n);
      }
    }
  });
  // The test's own two threads, counted by the watcher itself before any parse.
  while (most.load() == 0) {
    std::this_thread::yield();
  }
  const std::size_t before = threadCount();
  ASSERT_GE(before, 2u);
  const std::string page = articleLike();
  std::vector<html::Document> alive;
  for (int i = 0; i < 200; ++i) {
    html::Document doc = html::Document::Parse(page).value();
    if (alive.size() < 20) {
      alive.push_back(std::move(doc));
    }
  }
  EXPECT_EQ(threadCount(), before);
  EXPECT_EQ(alive.back().FindAll(html::Selector(".card p")).size(), 300u);
  stop.store(true);
  watcher.join();
  EXPECT_EQ(most.load(), before);
}

// A deep page of each kind parses, whatever its depth. What it takes in memory is measured by the
// benchmark (hostile_parse's parser_mib), not here: the resident size of a test process says
// little under the sanitizers, whose allocator keeps freed blocks aside.
TEST(DeepPage, ParsesEachNestingKindToTheTextInside) {
  // 100,000 tags each, or as many as the parser's memory cap lets through (an attribute costs
  // more than its element); past the depth cap every start tag closes the deepest element first.
  struct Case {
    const char* open = nullptr;
    std::size_t repeats = 0;
  };
  for (const Case& c : {Case{"<span>", 100000}, Case{"<x-y class=k>", 50000}, Case{"<svg>", 100000},
                        Case{"<div>", 100000}, Case{"<table><tr><td>", 25000}}) {
    std::string page = "<!DOCTYPE html><body>";
    for (std::size_t i = 0; i < c.repeats; ++i) {
      page += c.open;
    }
    page += "x";
    const utils::Result<html::Document> doc = html::Document::Parse(page);
    ASSERT_TRUE(doc) << c.open << ": " << doc.error().message;
    EXPECT_EQ(html::Text(doc->FindAll(html::Selector("body"))), "x") << c.open;
  }
}

TEST(Documents, KeepNoPointerIntoTheParsedBytes) {
  std::string page = "<my-widget class=w title=\"caf&eacute;\">one</my-widget><p id=p>two <!-- c --></p>";
  html::Document doc = html::Document::Parse(page).value();
  page.assign(page.size(), 'Z');
  page = std::string(4096, 'Y');
  std::vector<html::Element> widgets = doc.FindAll(html::Selector("my-widget.w"));
  ASSERT_EQ(widgets.size(), 1u);
  EXPECT_EQ(widgets[0].Text(), "one");
  EXPECT_EQ(widgets[0].Attr("title"), "caf\xC3\xA9");
  EXPECT_EQ(html::Text(doc.FindAll(html::Selector("#p"))), "two ");
}

}  // namespace
