#include "html/allocation.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace html {
namespace {

// A parse runs on one thread from start to end, and the library's calls for it run on that
// thread alone (the parser is made single-threaded), so what this thread's parse holds is
// what the library allocates and frees on it meanwhile.
thread_local LibraryMeter* meter = nullptr;
thread_local std::jmp_buf* onFailure = nullptr;

std::ptrdiff_t sizeOf(void* block) {
  return block != nullptr ? static_cast<std::ptrdiff_t>(malloc_usable_size(block)) : 0;
}

// The library uses what it gets without a look in most places, so a null pointer must never
// reach it: the call it made is left by a jump back to callLibrary. Outside one (the process
// exits, say) the null pointer goes back, as from the library's own functions.
void* checked(void* block, bool asked) {
  if (block == nullptr && asked && onFailure != nullptr) {
    std::longjmp(*onFailure, 1);
  }
  return block;
}

}  // namespace

LibraryMeter::LibraryMeter(std::size_t mark, Passed passed, void* context)
    : mark_(mark), passed_(passed), context_(context), outer_(meter) {
  meter = this;
}

LibraryMeter::~LibraryMeter() {
  meter = outer_;
}

void LibraryMeter::Add(std::ptrdiff_t bytes) {
  if (outer_ != nullptr) {
    outer_->Add(bytes);
  }
  held_ += bytes;
  if (held_ > 0 && static_cast<std::size_t>(held_) > peak_) {
    peak_ = static_cast<std::size_t>(held_);
    while (peak_ > mark_) {
      mark_ = passed_(context_);
    }
  }
}

bool callLibrary(void (*call)(void*), void* context) {
  std::jmp_buf here;
  std::jmp_buf* const outer = onFailure;
  // Nothing with a destructor lives in this frame or in the skipped ones of call: the library's
  // are C, and call keeps none.
  if (setjmp(here) != 0) {
    onFailure = outer;
    return false;
  }
  onFailure = &here;
  call(context);
  onFailure = outer;
  return true;
}

}  // namespace html

// The library's port layer, defined here in its place: the dynamic linker binds the library's
// calls to the program's definitions. Their names and signatures are the library's.
extern "C" {

// NOLINTNEXTLINE(readability-identifier-naming): the library's name
void* mycore_malloc(std::size_t size) {
  void* block = html::checked(std::malloc(size), size != 0);
  if (html::meter != nullptr) {
    html::meter->Add(html::sizeOf(block));
  }
  return block;
}

// NOLINTNEXTLINE(readability-identifier-naming): the library's name
void* mycore_calloc(std::size_t count, std::size_t size) {
  void* block = html::checked(std::calloc(count, size), count != 0 && size != 0);
  if (html::meter != nullptr) {
    html::meter->Add(html::sizeOf(block));
  }
  return block;
}

// NOLINTNEXTLINE(readability-identifier-naming): the library's name
void* mycore_realloc(void* block, std::size_t size) {
  const std::ptrdiff_t before = html::meter != nullptr ? html::sizeOf(block) : 0;
  void* moved = html::checked(std::realloc(block, size), size != 0);
  if (html::meter != nullptr) {
    html::meter->Add(html::sizeOf(moved) - before);
  }
  return moved;
}

// NOLINTNEXTLINE(readability-identifier-naming): the library's name
void* mycore_free(void* block) {
  if (html::meter != nullptr) {
    html::meter->Add(-html::sizeOf(block));
  }
  std::free(block);
  return nullptr;
}

}  // extern "C"
