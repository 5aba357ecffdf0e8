#include "html/document.hpp"

#include "html/allocation.hpp"
#include "html/large_parses.hpp"
#include "html/library.hpp"
#include "html/repairs.hpp"
#include "log/logger.hpp"

#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define SPORTSCRAPE_HTML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPORTSCRAPE_HTML_ASAN 1
#endif
#endif

#ifdef SPORTSCRAPE_HTML_ASAN
// When the library merges two texts, it may append a string to the one that ends where the
// appended one begins, with memcpy. That copy runs forwards in glibc and gives the right bytes,
// but AddressSanitizer stops the program at it. Defined here, in the file that every user of a
// document links, so that the sanitizer builds take it.
// The name is the sanitizer runtime's, reserved as it is.
extern "C" const char* __asan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "interceptor_via_fun:mycore_string_append\n";
}
#endif

namespace html {
namespace {

// A turn goes back once the memory that took it is freed.
void destroy(Parser* parser) {
  const bool turn = parser->largeParseTurn;
  myhtml_tree_destroy(parser->tree);
  myhtml_destroy(parser->myhtml);
  delete parser;
  if (turn) {
    giveBackLargeParseTurn();
  }
}

// Setting up a parser and its tree costs about a megabyte of fresh memory, much more than the
// parse of a small page; each thread keeps the last one it finished with for its next document.
// The spare is a plain pointer, so a document that ends after the thread's keeper (a static one,
// at exit) still finds it in a valid state.
thread_local Parser* spareParser = nullptr;
thread_local bool spareKeeperGone = false;

struct SpareKeeper {
  SpareKeeper() = default;
  SpareKeeper(const SpareKeeper&) = delete;
  SpareKeeper& operator=(const SpareKeeper&) = delete;
  ~SpareKeeper() {
    if (spareParser != nullptr) {
      destroy(std::exchange(spareParser, nullptr));
    }
    spareKeeperGone = true;
  }
};
thread_local SpareKeeper spareKeeper;

// A tree keeps the memory of the largest document it held: one that held a big page, or that
// took a turn of the large parses, is not kept.
constexpr std::size_t keptParserMaxBytes = 64 * 1024;

// In the single-threaded mode: the default mode starts two threads per parser. Its calls fail
// only when memory runs out.
void setUp(void* context) {
  auto* parser = static_cast<Parser*>(context);
  parser->myhtml = myhtml_create();
  parser->tree = myhtml_tree_create();
  parser->ready = parser->myhtml != nullptr &&
                  myhtml_init(parser->myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) == MyHTML_STATUS_OK &&
                  parser->tree != nullptr &&
                  myhtml_tree_init(parser->tree, parser->myhtml) == MyHTML_STATUS_OK;
}

Parser* takeParser() {
  if (spareParser != nullptr) {
    return std::exchange(spareParser, nullptr);
  }
  auto* parser = new Parser;
  if (!callLibrary(setUp, parser) || !parser->ready) {
    logging::Fatal("error while parsing HTML : cannot set up a parser");
  }
  return parser;
}

void giveBackParser(Parser* parser, std::size_t parsedBytes) {
  if (spareKeeperGone || spareParser != nullptr || parsedBytes > keptParserMaxBytes ||
      parser->largeParseTurn) {
    destroy(parser);
    return;
  }
  // Touching the keeper registers its destructor for this thread.
  static_cast<void>(&spareKeeper);
  if (!cleanTree(*parser)) {
    destroy(parser);
    return;
  }
  spareParser = parser;
}

}  // namespace

utils::Result<Document> Document::Parse(std::string_view bytes) {
  Parser* parser = takeParser();
  ParseFailure failure;
  try {
    utils::Result<std::size_t, ParseFailure> parsed = parseRepaired(*parser, bytes);
    if (parsed) {
      return Document(parser, *parsed);
    }
    failure = parsed.error();
  } catch (const std::bad_alloc&) {
    // The copies of the input that the repairs make are the program's own memory.
    failure = ParseFailure{Refusal::outOfMemory, ParserState::spent};
  }
  // The parser goes first, so that the message has memory to be written in.
  if (failure.parser == ParserState::reusable) {
    giveBackParser(parser, 0);
  } else {
    destroy(parser);
  }
  return utils::Error(describe(failure));
}

Document::Document(Document&& other) noexcept
    : parser_(std::exchange(other.parser_, nullptr)), parsedBytes_(other.parsedBytes_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    Document old(std::move(*this));
    parser_ = std::exchange(other.parser_, nullptr);
    parsedBytes_ = other.parsedBytes_;
  }
  return *this;
}

Document::~Document() {
  if (parser_ != nullptr) {
    giveBackParser(parser_, parsedBytes_);
  }
}

}  // namespace html
