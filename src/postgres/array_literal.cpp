#include "postgres/array_literal.hpp"

#include "utils/ascii.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

// The server's array_in takes C's white space around elements, and "NULL" in any letter case.
bool isArraySpace(char c) {
  return utils::ascii::IsCSpace(c);
}

bool equalsNullWord(std::string_view s) {
  return utils::ascii::EqualsIgnoringCase(s, "null");
}

utils::Error malformed(std::string_view text, std::string_view why) {
  return utils::Error(fmt::format("malformed array literal \"{}\": {}", text, why));
}

// Reads the elements of one array literal, the cursor moving over text.
class ArrayReader {
 public:
  explicit ArrayReader(std::string_view text) : text_(text) {}

  utils::Result<std::vector<std::optional<std::string>>> Read() {
    skipSpace();
    // Arrays whose lower bound is not 1 come with their bounds: "[0:1]={a,b}".
    if (peek('[')) {
      const std::size_t eq = text_.find('=', pos_);
      if (eq == std::string_view::npos) {
        return malformed(text_, "bounds without \"=\"");
      }
      if (text_.find('[', pos_ + 1) < eq) {
        return malformed(text_, "more than one dimension");
      }
      pos_ = eq + 1;
      skipSpace();
    }
    if (!peek('{')) {
      return malformed(text_, "missing \"{\"");
    }
    ++pos_;
    std::vector<std::optional<std::string>> elements;
    skipSpace();
    if (peek('}')) {
      ++pos_;
    } else {
      for (;;) {
        auto element = readElement();
        if (!element) {
          return std::move(element).error();
        }
        elements.push_back(std::move(*element));
        skipSpace();
        if (peek(',')) {
          ++pos_;
          continue;
        }
        if (peek('}')) {
          ++pos_;
          break;
        }
        return malformed(text_, pos_ >= text_.size() ? "unexpected end" : "expected \",\" or \"}\"");
      }
    }
    skipSpace();
    if (pos_ != text_.size()) {
      return malformed(text_, "text after \"}\"");
    }
    return elements;
  }

 private:
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void skipSpace() {
    while (pos_ < text_.size() && isArraySpace(text_[pos_])) {
      ++pos_;
    }
  }

  utils::Result<std::optional<std::string>> readElement() {
    skipSpace();
    if (pos_ >= text_.size()) {
      return malformed(text_, "unexpected end");
    }
    if (peek('{')) {
      return malformed(text_, "more than one dimension");
    }
    if (peek('"')) {
      return readQuoted();
    }
    return readUnquoted();
  }

  utils::Result<std::optional<std::string>> readQuoted() {
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= text_.size()) {
        return malformed(text_, "unterminated quoted element");
      }
      const char c = text_[pos_++];
      if (c == '"') {
        return std::optional<std::string>(std::move(value));
      }
      if (c == '\\') {
        if (pos_ >= text_.size()) {
          return malformed(text_, "unterminated quoted element");
        }
        value += text_[pos_++];
      } else {
        value += c;
      }
    }
  }

  // Up to the next delimiter; white space at the end is dropped unless escaped, and only an
  // unescaped NULL word means a NULL element.
  utils::Result<std::optional<std::string>> readUnquoted() {
    std::string value;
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
    if (value.empty()) {
      return malformed(text_, "empty unquoted element");
    }
    if (!escaped && equalsNullWord(value)) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(value));
  }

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
