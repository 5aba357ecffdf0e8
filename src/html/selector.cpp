#include "html/selector.hpp"

#include "html/document.hpp"
#include "log/logger.hpp"
#include "utils/ascii.hpp"
#include "utils/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace html {
namespace {

bool isNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return utils::ascii::IsLetter(c) || c == '_' || u >= 0x80;
}
bool isNameChar(char c) {
  return isNameStart(c) || utils::ascii::IsDigit(c) || c == '-';
}

// CSS replaces a NUL, a surrogate and a value past U+10FFFF given by an escape with U+FFFD.
void appendEscaped(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = utils::replacementCharacter;
  }
  utils::AppendRune(out, cp);
}

// Reads CSS identifiers (with backslash escapes) and compounds out of the selector text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Done() const { return pos_ >= text_.size(); }
  void Advance() { ++pos_; }
  std::size_t Pos() const { return pos_; }
  char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool SkipWhite() {
    std::size_t start = pos_;
    while (!Done() && utils::ascii::IsHtmlSpace(text_[pos_])) {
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
  void ReadEscape(std::string& out) {
    ++pos_;  // the backslash
    if (!utils::ascii::IsHexDigit(Peek())) {
      out += text_[pos_++];
      return;
    }
    std::uint32_t cp = 0;
    for (int i = 0; i < 6 && utils::ascii::IsHexDigit(Peek()); ++i) {
      cp = cp * 16 + static_cast<std::uint32_t>(utils::ascii::HexValue(text_[pos_++]));
    }
    if (Peek() == '\r' && Peek(1) == '\n') {
      pos_ += 2;
    } else if (utils::ascii::IsHtmlSpace(Peek())) {
      ++pos_;
    }
    appendEscaped(out, cp);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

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
  while (!r.Done()) {
    SelectorPart part;
    bool any = false;
    if (r.StartsIdent()) {
      part.name = utils::ascii::Lowered(r.ReadName());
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
      return refuse(text, r, fmt::format("unsupported '{}'", r.Peek()));
    }
  }
  Selector s;
  s.text_ = std::string(text);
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
