/*
 * Builds HTML pages from one repeated piece and measures how the parser takes them. A kind and a
 * count go through HostilePage to a page, ParseOnFreshThread parses it on a new thread under a
 * memory meter, and LargestReadCount repeats the two to find where reading turns into refusal.
 * Nothing is kept between calls, so each measurement stands by itself.
 */
#include "bench/hostile.hpp"

#include "html/allocation.hpp"
#include "html/document.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace bench {
namespace {

constexpr std::string_view head = "<!DOCTYPE html><html><head><title>Page</title></head><body>";
constexpr std::size_t paddingBytes = std::size_t{7} << 19;  // 3.5 MiB

std::string_view pieceOf(HostileKind kind) {
  switch (kind) {
    case HostileKind::nestedDivs:
      return "<div>";
    case HostileKind::nestedTables:
      return "<table><tr><td>";
    case HostileKind::formattingAttributes:
      return "<i a b c>";
    case HostileKind::unclosedTags:
      return "<span class=s><p><em>x";
    case HostileKind::paragraphs:
      return "<p>a</p>";
    case HostileKind::attributes:
      return "a ";
    case HostileKind::strayEndTags:
      return "</x>";
    case HostileKind::paddedElements:
      return "<br>";
  }
  return "";
}

bool parses(HostileKind kind, std::size_t count) {
  return ParseOnFreshThread(HostilePage(kind, count)).read;
}

}  // namespace

std::string_view NameOf(HostileKind kind) {
  switch (kind) {
    case HostileKind::nestedDivs:
      return "nested_divs";
    case HostileKind::nestedTables:
      return "nested_tables";
    case HostileKind::formattingAttributes:
      return "formatting_attributes";
    case HostileKind::unclosedTags:
      return "unclosed_tags";
    case HostileKind::paragraphs:
      return "paragraphs";
    case HostileKind::attributes:
      return "attributes";
    case HostileKind::strayEndTags:
      return "stray_end_tags";
    case HostileKind::paddedElements:
      return "padded_elements";
  }
  return "";
}

std::optional<HostileKind> HostileKindNamed(std::string_view name) {
  for (HostileKind kind : allHostileKinds) {
    if (NameOf(kind) == name) {
      return kind;
    }
  }
  return std::nullopt;
}

std::string HostilePage(HostileKind kind, std::size_t count) {
  const std::string_view piece = pieceOf(kind);
  std::string page(head);
  // paddingBytes is reserved for every kind, which also covers the 600 spans (3600 bytes) of
  // strayEndTags; the last 16 cover the comment marks or the open tag, and the closing word.
  page.reserve(head.size() + piece.size() * count + paddingBytes + 16);
  if (kind == HostileKind::paddedElements) {
    page += "<!--";
    page.append(paddingBytes, 'x');
    page += "-->";
  }
  if (kind == HostileKind::attributes) {
    page += "<p ";
  }
  if (kind == HostileKind::strayEndTags) {
    for (int i = 0; i < 600; ++i) {
      page += "<span>";
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    page += piece;
  }
  if (kind == HostileKind::attributes) {
    page += ">";
  }
  return page + "fin";
}

FreshParse ParseOnFreshThread(std::string_view page) {
  FreshParse parse;
  // The lambda writes parse and reads page through references, so the join must come before the
  // return.
  std::thread([&] {
    const html::LibraryMeter meter(
        SIZE_MAX, [](void*) { return SIZE_MAX; }, nullptr);
    parse.read = html::Document::Parse(page).ok();
    parse.peakBytes = meter.PeakBytes();
  }).join();
  return parse;
}

std::size_t LargestReadCount(HostileKind kind) {
  // Doubled until a cap refuses the page, then halved between the last count read and that one.
  std::size_t read = 0;
  std::size_t refused = 1024;
  // Needs a kind that is refused at some count, or the doubling would not end. With a limit of
  // 3000, 1024 and 2048 are read and 4096 is refused; the halving then closes in until read is
  // 3000 and refused is 3001. If 1024 is already refused, the search runs from an untested 0.
  while (parses(kind, refused)) {
    read = refused;
    refused *= 2;
  }
  while (refused - read > 1) {
    const std::size_t middle = read + (refused - read) / 2;
    (parses(kind, middle) ? read : refused) = middle;
  }
  return read;
}

}  // namespace bench
