/*
 * Compiles selector text into a list of compounds, ordered from outermost ancestor to the element
 * sought. Parse drives a Reader over the text: the Reader holds the position and decodes names and
 * escapes, while Parse decides what may follow what. The first thing it cannot accept ends the
 * work with an error that carries the Reader's position, so no partly built selector gets out.
 */
#include "html/selector.hpp"

#include "html/document.hpp"
#include "log/logger.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace html {
namespace {

bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  // NUL, surrogates and values past the Unicode range have no valid encoding here and become
  // U+FFFD, so "\0" adds no NUL to a name.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC3 0xA9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
    // next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads CSS identifiers (with backslash escapes) and compounds out of the selector text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Done() const { return pos_ >= text_.size(); }
  void Advance() { ++pos_; }
  std::size_t Pos() const { return pos_; }
  // Past the end this gives NUL, which is neither white, hex nor a name character, so look-ahead
  // needs no bounds check. A NUL within the text looks the same; Done tells them apart.
  char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool SkipWhite() {
    std::size_t start = pos_;
    while (!Done() && isWhite(text_[pos_])) {
      ++pos_;
    }
    return pos_ > start;
  }

  // A backslash that ends the text or stands before a line break starts no escape.
  bool StartsEscape(std::size_t ahead = 0) const {
    return Peek(ahead) == '\\' && pos_ + ahead + 1 < text_.size() && Peek(ahead + 1) != '\n' &&
           Peek(ahead + 1) != '\r' && Peek(ahead + 1) != '\f';
  }
  bool StartsIdent() const {
    if (isNameStart(Peek()) || StartsEscape()) {
      return true;
    }
    // "-a" and "--" start an identifier; "-1" and a lone "-" do not.
    return Peek() == '-' && (isNameStart(Peek(1)) || Peek(1) == '-' || StartsEscape(1));
  }

  // Name characters and escapes from here on; empty when there are none.
  std::string ReadName() {
    std::string out;
    while (!Done()) {
      if (StartsEscape()) {
        ReadEscape(out);
      } else if (isNameChar(text_[pos_])) {
        out += text_[pos_++];
      } else {
        break;
      }
    }
    return out;
  }

 private:
  // Call it only when StartsEscape holds, which guarantees a character after the backslash.
  void ReadEscape(std::string& out) {
    ++pos_;  // the backslash
    if (!isHex(Peek())) {
      // Takes one byte; the rest of a multi-byte character is at least 0x80 and is read by
      // ReadName as name characters.
      out += text_[pos_++];
      return;
    }
    std::uint32_t cp = 0;
    // Six digits reach at most 0xFFFFFF, so cp cannot overflow.
    for (int i = 0; i < 6 && isHex(Peek()); ++i) {
      char c = text_[pos_++];
      cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // One white space ends a hex escape and belongs to it, not to the descendant combinator: "\31
    // 0" reads as "10". A CR LF pair counts as one.
    if (Peek() == '\r' && Peek(1) == '\n') {
      pos_ += 2;
    } else if (isWhite(Peek())) {
      ++pos_;
    }
    appendUtf8(out, cp);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string asciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// The offset counts bytes from the start of the text, leading white space included: "a>b" is
// refused at offset 1.
utils::Error refuse(std::string_view text, const Reader& r, std::string_view what) {
  return utils::Error(fmt::format("invalid selector \"{}\": {} at offset {}", text, what, r.Pos()));
}

}  // namespace

utils::Result<Selector> Selector::Parse(std::string_view text) {
  auto parts = std::make_shared<std::vector<SelectorPart>>();
  Reader r(text);
  r.SkipWhite();
  if (r.Done()) {
    return refuse(text, r, "nothing to match");
  }
  // A pass reads one compound: "div.a #b" yields a part with name div and class a, then one with
  // id b.
  while (!r.Done()) {
    SelectorPart part;
    bool any = false;
    if (r.StartsIdent()) {
      // Element names are folded to lower case, while classes and ids keep theirs.
      part.name = asciiLower(r.ReadName());
      any = true;
    }
    while (r.Peek() == '.' || r.Peek() == '#') {
      bool isClass = r.Peek() == '.';
      r.Advance();
      // A class must be an identifier; an id may start with a digit.
      if (isClass && !r.StartsIdent()) {
        return refuse(text, r, "a class name expected");
      }
      std::string name = r.ReadName();
      if (name.empty()) {
        return refuse(text, r, "an id expected");
      }
      (isClass ? part.classes : part.ids).push_back(std::move(name));
      any = true;
    }
    if (!any) {
      return refuse(text, r, fmt::format("unsupported '{}'", r.Peek()));
    }
    parts->push_back(std::move(part));
    // Only white space may join two compounds; it may also end the selector.
    if (!r.SkipWhite() && !r.Done()) {
      // "a>b" stops here, whereas "a > b" gets past the white space and is refused by the next
      // pass.
      return refuse(text, r, fmt::format("unsupported '{}'", r.Peek()));
    }
  }
  Selector s;
  s.text_ = std::string(text);
  // The list turns const here, so copies of a Selector can share it.
  s.parts_ = std::move(parts);
  return s;
}

Selector::Selector(std::string_view text) {
  utils::Result<Selector> parsed = Parse(text);
  if (!parsed) {
    logging::Fatal(parsed.error().message);
  }
  *this = std::move(parsed).value();
}

}  // namespace html
