/*
 * Converts between lists of strings and the text form of a one-dimensional PostgreSQL array.
 * Writing puts each element in quotes; reading runs one ArrayReader over the text. Read handles
 * the optional bounds and the braces, ReadElement chooses the quoted or unquoted reader by the
 * first character, and the cursor pos_, shared by all of them, tells where the next step begins.
 * The first malformed spot ends the read with an error, so no partial list comes out.
 */
#include "postgres/array_literal.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

// The server's array_in treats these as white space around elements.
bool isArraySpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Folds ASCII letters by hand, so NULL, Null and null all match whatever the locale.
bool equalsNullWord(std::string_view s) {
  if (s.size() != 4) {
    return false;
  }
  static constexpr char word[] = "null";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != word[i]) {
      return false;
    }
  }
  return true;
}

utils::Error malformed(std::string_view text, std::string_view why) {
  return utils::Error(fmt::format("malformed array literal \"{}\": {}", text, why));
}

// Reads the elements of one array literal, the cursor moving over text.
class ArrayReader {
 public:
  explicit ArrayReader(std::string_view text) : text_(text) {}

  utils::Result<std::vector<std::optional<std::string>>> Read() {
    SkipSpace();
    // Arrays whose lower bound is not 1 come with their bounds: "[0:1]={a,b}".
    if (Peek('[')) {
      const std::size_t eq = text_.find('=', pos_);
      if (eq == std::string_view::npos) {
        return malformed(text_, "bounds without \"=\"");
      }
      // When there is no second bracket, find gives npos, which is never below eq. So
      // "[1:2][1:2]={...}" is refused here while "[0:1]={a,b}" passes.
      if (text_.find('[', pos_ + 1) < eq) {
        return malformed(text_, "more than one dimension");
      }
      // The bounds are skipped unread: "[0:1]={a,b}" gives the same list as "{a,b}".
      pos_ = eq + 1;
      SkipSpace();
    }
    if (!Peek('{')) {
      return malformed(text_, "missing \"{\"");
    }
    ++pos_;
    std::vector<std::optional<std::string>> elements;
    SkipSpace();
    // The empty array must be taken here, since ReadElement would refuse the "}" as an empty
    // unquoted element.
    if (Peek('}')) {
      ++pos_;
    } else {
      for (;;) {
        auto element = ReadElement();
        if (!element) {
          return std::move(element).error();
        }
        elements.push_back(std::move(*element));
        SkipSpace();
        if (Peek(',')) {
          ++pos_;
          // A comma promises another element, so "{a,}" fails in ReadElement.
          continue;
        }
        if (Peek('}')) {
          ++pos_;
          break;
        }
        return malformed(text_, pos_ >= text_.size() ? "unexpected end" : "expected \",\" or \"}\"");
      }
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      return malformed(text_, "text after \"}\"");
    }
    return elements;
  }

 private:
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void SkipSpace() {
    while (pos_ < text_.size() && isArraySpace(text_[pos_])) {
      ++pos_;
    }
  }

  utils::Result<std::optional<std::string>> ReadElement() {
    SkipSpace();
    if (pos_ >= text_.size()) {
      return malformed(text_, "unexpected end");
    }
    if (Peek('{')) {
      return malformed(text_, "more than one dimension");
    }
    if (Peek('"')) {
      return ReadQuoted();
    }
    return ReadUnquoted();
  }

  utils::Result<std::optional<std::string>> ReadQuoted() {
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= text_.size()) {
        return malformed(text_, "unterminated quoted element");
      }
      // The cursor moves past the character before it is judged, so on return it already stands
      // behind the closing quote.
      const char c = text_[pos_++];
      if (c == '"') {
        // Returned without a look at the NULL word: "" in quotes is an empty string and "NULL" in
        // quotes is text.
        return std::optional<std::string>(std::move(value));
      }
      if (c == '\\') {
        if (pos_ >= text_.size()) {
          return malformed(text_, "unterminated quoted element");
        }
        // Taken as it stands: an escaped quote does not end the element, and \n gives the letter
        // n, not a line break.
        value += text_[pos_++];
      } else {
        value += c;
      }
    }
  }

  // Up to the next delimiter; white space at the end is dropped unless escaped, and only an
  // unescaped NULL word means a NULL element.
  utils::Result<std::optional<std::string>> ReadUnquoted() {
    std::string value;
    // Length of value up to the last character that must stay. For "a b  ," it goes to 1 at a,
    // stays there over the space, becomes 3 at b and stays 3, so the resize leaves "a b".
    std::size_t keep = 0;
    bool escaped = false;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}') {
      const char c = text_[pos_++];
      if (c == '"' || c == '{') {
        return malformed(text_, "unexpected character in element");
      }
      if (c == '\\') {
        if (pos_ >= text_.size()) {
          return malformed(text_, "unexpected end");
        }
        value += text_[pos_++];
        keep = value.size();
        escaped = true;
      } else {
        value += c;
        if (!isArraySpace(c)) {
          keep = value.size();
        }
      }
    }
    value.resize(keep);
    // Reached by "{a,,b}"; an empty string has to be written in quotes.
    if (value.empty()) {
      return malformed(text_, "empty unquoted element");
    }
    if (!escaped && equalsNullWord(value)) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(value));
  }

  // A view, not a copy: the caller's characters must outlive the reader, while the elements it
  // returns are their own strings.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string arrayLiteral(const std::vector<std::string>& elements) {
  std::string out = "{";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += '"';
    for (char c : elements[i]) {
      // Within quotes only these two characters have a meaning, so commas, braces and spaces go
      // out unescaped.
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

utils::Result<std::vector<std::optional<std::string>>> parseArrayLiteral(std::string_view text) {
  return ArrayReader(text).Read();
}

}  // namespace postgres
