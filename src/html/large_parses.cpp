#include "html/large_parses.hpp"

#include "html/caps.hpp"
#include "html/library.hpp"

#include <atomic>
#include <cstddef>
#include <semaphore>

namespace html {
namespace {

std::counting_semaphore<largeParses> turns(largeParses);
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> waiting{0};

// The turns that the documents parsed on this thread hold. A document destroyed on another
// thread leaves this count high, which only spares this thread a wait later.
thread_local std::size_t heldHere = 0;

}  // namespace

void takeLargeParseTurn(Parser& parser) {
  if (parser.largeParseTurn) {
    return;
  }
  if (heldHere > 0) {
    parser.largeParseTurn = turns.try_acquire();
  } else {
    waiting.fetch_add(1, std::memory_order_relaxed);
    turns.acquire();
    waiting.fetch_sub(1, std::memory_order_relaxed);
    parser.largeParseTurn = true;
  }
  if (parser.largeParseTurn) {
    held.fetch_add(1, std::memory_order_relaxed);
    ++heldHere;
  }
}

void giveBackLargeParseTurn() {
  if (heldHere > 0) {
    --heldHere;
  }
  held.fetch_sub(1, std::memory_order_relaxed);
  turns.release();
}

LargeParseCounts largeParseCounts() {
  return {held.load(std::memory_order_relaxed), waiting.load(std::memory_order_relaxed)};
}

}  // namespace html
