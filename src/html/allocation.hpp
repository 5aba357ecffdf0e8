#pragma once

#include <cstddef>

// The HTML library's memory. The library takes every byte it uses from four functions of its
// port layer, which allocation.cpp defines in place of the library's own: they count what one
// parse takes, and turn an allocation that fails into an error, where the library would use the
// null pointer it got and end the process.
namespace html {

// Counts the library's memory that the parse running on this thread holds, from its making to
// its end. When the most held passes `mark` bytes it calls passed(context), which gives the next
// mark (SIZE_MAX for none); it may wait, the allocation that passed the mark being made. A meter
// made while another one counts on the thread counts for both (a benchmark measures a parse so).
class LibraryMeter {
 public:
  using Passed = std::size_t (*)(void* context);
  LibraryMeter(std::size_t mark, Passed passed, void* context);
  ~LibraryMeter();
  LibraryMeter(const LibraryMeter&) = delete;
  LibraryMeter& operator=(const LibraryMeter&) = delete;

  // The bytes held now, and the most held at any moment, above what was held at the start.
  std::size_t Bytes() const { return held_ > 0 ? static_cast<std::size_t>(held_) : 0; }
  std::size_t PeakBytes() const { return peak_; }

  // For the allocation functions alone.
  void Add(std::ptrdiff_t bytes);

 private:
  std::size_t mark_;
  Passed passed_;
  void* context_;
  std::ptrdiff_t held_ = 0;
  std::size_t peak_ = 0;
  LibraryMeter* outer_;
};

// Runs call(context), which calls the library. Gives false when one of the library's
// allocations failed: the call was left where it stood, with the structures it was changing
// half-built, so the parser it worked on may only be destroyed (which frees its blocks and
// builds nothing).
bool callLibrary(void (*call)(void*), void* context);

}  // namespace html
