#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ASCII letter case and white space, for the names and keywords of the formats we read (HTML,
// CSS, XML, HTTP, dates, array literals): their case folding and their white space are ASCII only,
// whatever the text around them holds. Unicode case mapping is utils::ToLower.
namespace utils::ascii {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsLetterOrDigit(char c) {
  return IsLetter(c) || IsDigit(c);
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexValue(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

constexpr bool IsHexDigit(char c) {
  return HexValue(c) >= 0;
}

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = Lower(c);
  }
  return out;
}

inline std::string Uppered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = Upper(c);
  }
  return out;
}

constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) {
      return false;
    }
  }
  return true;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// The white space of HTML and CSS: space, tab, line feed, carriage return and form feed.
constexpr bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The white space of XML: space, tab, line feed and carriage return.
constexpr bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The white space of C's isspace() in the "C" locale: the HTML set and the vertical tab.
constexpr bool IsCSpace(char c) {
  return IsHtmlSpace(c) || c == '\v';
}

}  // namespace utils::ascii
