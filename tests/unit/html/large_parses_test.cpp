// The turns of the large parses: who takes one, who waits for one, and when it comes back.
#include "html/large_parses.hpp"

#include "html/caps.hpp"
#include "html/document.hpp"
#include "support/repeated.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// About 6 MiB of the library's memory: past the mark of the large parses, far below the cap.
std::string largePage() {
  return support::Repeated("<p>a</p>", 12000);
}

std::size_t turnsHeld() {
  return html::largeParseCounts().held;
}

// The pages are made when their case runs, as in caps_test.cpp.
using MakePage = std::string (*)();

struct TurnCase {
  const char* name;
  MakePage page;
  bool parses;
  std::size_t heldWhileItLives;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class OneParse : public testing::TestWithParam<TurnCase> {};

// A turn is held while the document that took it lives, and comes back with it or with the
// parse that failed; a small page never takes one.
TEST_P(OneParse, HoldsATurnOnlyWhileItsLargeDocumentLives) {
  const TurnCase& c = GetParam();
  {
    const utils::Result<html::Document> doc = html::Document::Parse(c.page());
    ASSERT_EQ(doc.ok(), c.parses) << (doc ? "parsed" : doc.error().message);
    EXPECT_EQ(turnsHeld(), c.heldWhileItLives);
  }
  EXPECT_EQ(turnsHeld(), 0u);
  EXPECT_EQ(html::largeParseCounts().waiting, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, OneParse,
    testing::Values(TurnCase{"small", [] { return support::Repeated("<p>a</p>", 2000); }, true, 0},
                    TurnCase{"large", largePage, true, 1},
                    // Parsed twice: the tag that the end cuts is dropped and the page parsed again.
                    TurnCase{"largeCutInATag", [] { return largePage() + "<p class"; }, true, 1},
                    TurnCase{"pastTheMemoryCap", [] { return support::Repeated("<p>a</p>", 60000); }, false,
                             0},
                    TurnCase{"pastTheElementCap",
                             [] { return support::Repeated("<div>", html::maxElements + 1); }, false, 0}),
    [](const testing::TestParamInfo<TurnCase>& param) { return std::string(param.param.name); });

// Threads that each keep a large document until they are let go.
class TurnHolders {
 public:
  explicit TurnHolders(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        const utils::Result<html::Document> doc = html::Document::Parse(largePage());
        parsed_.fetch_add(doc.ok() ? 1 : 0);
        ready_.fetch_add(1);
        // Each one let go destroys its document.
        while (true) {
          std::size_t left = letGo_.load();
          if (left > 0 && letGo_.compare_exchange_weak(left, left - 1)) {
            break;
          }
          letGo_.wait(left);
        }
      });
    }
    while (ready_.load() < count) {
      std::this_thread::yield();
    }
  }
  TurnHolders(const TurnHolders&) = delete;
  TurnHolders& operator=(const TurnHolders&) = delete;
  ~TurnHolders() { LetGo(threads_.size()); }

  std::size_t Parsed() const { return parsed_.load(); }

  void LetGo(std::size_t count) {
    letGo_.fetch_add(count);
    letGo_.notify_all();
    if (count == threads_.size()) {
      for (std::thread& t : threads_) {
        if (t.joinable()) {
          t.join();
        }
      }
    }
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> ready_{0};
  std::atomic<std::size_t> parsed_{0};
  std::atomic<std::size_t> letGo_{0};
};

// With every turn held, a large parse waits for one while a small page parses at once; the one
// that waited goes on when a turn comes back.
TEST(LargeParses, WaitForATurnWhileSmallPagesGoOn) {
  TurnHolders holders(html::largeParses);
  ASSERT_EQ(holders.Parsed(), html::largeParses);
  ASSERT_EQ(turnsHeld(), html::largeParses);

  std::atomic<bool> lateDone{false};
  std::optional<bool> lateParsed;
  std::thread late([&] {
    const utils::Result<html::Document> doc = html::Document::Parse(largePage());
    lateParsed = doc.ok();
    lateDone.store(true);
  });
  while (html::largeParseCounts().waiting == 0 && !lateDone.load()) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(lateDone.load()) << "a large parse went on with every turn held";

  const utils::Result<html::Document> small = html::Document::Parse(support::Repeated("<p>a</p>", 2000));
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->FindAll(html::Selector("p")).size(), 2000u);
  EXPECT_FALSE(lateDone.load());

  holders.LetGo(1);
  late.join();
  EXPECT_EQ(lateParsed, true);
  EXPECT_EQ(html::largeParseCounts().waiting, 0u);
}

// One thread that keeps more large documents than there are turns never waits for the turns
// that it holds itself.
TEST(LargeParses, AThreadNeverWaitsForItsOwnTurns) {
  std::vector<html::Document> kept;
  for (std::size_t i = 0; i <= html::largeParses; ++i) {
    utils::Result<html::Document> doc = html::Document::Parse(largePage());
    ASSERT_TRUE(doc) << doc.error().message;
    kept.push_back(std::move(doc).value());
  }
  EXPECT_EQ(turnsHeld(), html::largeParses);
  kept.clear();
  EXPECT_EQ(turnsHeld(), 0u);
}

}  // namespace
