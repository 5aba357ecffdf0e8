#include "utils/text.hpp"

#include "utils/utf8.hpp"

#include <array>
#include <utility>

namespace utils {
namespace {

// The letters that accented code points of U+00C0 to U+00FF stand for in a clean name; 0 where a
// code point has none (capital Ã, Ç, Ñ, Ø and Õ among them, and æ, ß, ý, ÿ).
constexpr std::array<char, 64> accentTable = [] {
  constexpr std::pair<char32_t, char> accents[] = {
      {U'á', 'a'}, {U'Á', 'a'}, {U'à', 'a'}, {U'À', 'a'}, {U'â', 'a'}, {U'Â', 'a'}, {U'ä', 'a'}, {U'Ä', 'a'},
      {U'ã', 'a'}, {U'ç', 'c'}, {U'é', 'e'}, {U'É', 'e'}, {U'è', 'e'}, {U'È', 'e'}, {U'ê', 'e'}, {U'Ê', 'e'},
      {U'ë', 'e'}, {U'Ë', 'e'}, {U'í', 'i'}, {U'Í', 'i'}, {U'ì', 'i'}, {U'Ì', 'i'}, {U'î', 'i'}, {U'Î', 'i'},
      {U'ï', 'i'}, {U'Ï', 'i'}, {U'ñ', 'n'}, {U'ó', 'o'}, {U'Ó', 'o'}, {U'ò', 'o'}, {U'Ò', 'o'}, {U'ô', 'o'},
      {U'Ô', 'o'}, {U'ö', 'o'}, {U'Ö', 'o'}, {U'ø', 'o'}, {U'ú', 'u'}, {U'Ú', 'u'}, {U'ù', 'u'}, {U'Ù', 'u'},
      {U'û', 'u'}, {U'Û', 'u'}, {U'ü', 'u'}, {U'Ü', 'u'},
  };
  static_assert(std::size(accents) == 44);
  std::array<char, 64> table{};
  for (const auto& [cp, letter] : accents) {
    table[cp - 0xC0] = letter;
  }
  return table;
}();

char cleanLetter(char32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
    return static_cast<char>(cp);
  }
  if (cp >= 'A' && cp <= 'Z') {
    return static_cast<char>(cp + ('a' - 'A'));
  }
  if (cp >= 0xC0 && cp <= 0xFF && accentTable[cp - 0xC0] != 0) {
    return accentTable[cp - 0xC0];
  }
  return '-';
}

struct NameChange {
  std::string_view french;
  std::string_view english;
};

constexpr NameChange months[] = {
    {"janvier", "January"}, {"février", "February"},  {"mars", "March"},
    {"avril", "April"},     {"mai", "May"},           {"juin", "June"},
    {"juillet", "July"},    {"août", "August"},       {"septembre", "September"},
    {"octobre", "October"}, {"novembre", "November"}, {"décembre", "December"},
};

constexpr NameChange weekdays[] = {
    {"lundi", "Monday"},    {"mardi", "Tuesday"},   {"mercredi", "Wednesday"}, {"jeudi", "Thursday"},
    {"vendredi", "Friday"}, {"samedi", "Saturday"}, {"dimanche", "Sunday"},
};

// Replaces every occurrence of the first French name of the table that s contains.
template <std::size_t N>
void replaceFirstName(std::string& s, const NameChange (&table)[N]) {
  for (const NameChange& change : table) {
    std::size_t at = s.find(change.french);
    if (at == std::string::npos) {
      continue;
    }
    std::string out;
    std::size_t from = 0;
    for (; at != std::string::npos; at = s.find(change.french, from)) {
      out.append(s, from, at - from);
      out.append(change.english);
      from = at + change.french.size();
    }
    out.append(s, from);
    s = std::move(out);
    return;
  }
}

bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The size of the white-space code point that ends s, or 0. Every white-space code point takes at
// most three bytes, and a valid sequence has its own lead byte, so decoding the last two or three
// bytes alone finds the same code point as decoding s from its start.
std::size_t trailingWhiteSpace(std::string_view s) {
  for (std::size_t size = 1; size <= 3 && size <= s.size(); ++size) {
    const DecodedRune r = DecodeRune(s.substr(s.size() - size));
    if (r.Valid() && r.size == size) {
      return isWhiteSpace(r.codePoint) ? size : 0;
    }
  }
  return 0;
}

}  // namespace

std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s.substr(i));
    out.push_back(cleanLetter(r.codePoint));
    i += r.size;
  }
  return out;
}

std::string EnglishDateString(std::string_view s) {
  std::string text = Trim(ToLower(s));
  replaceFirstName(text, months);
  replaceFirstName(text, weekdays);
  return text;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty()) {
    const DecodedRune r = DecodeRune(s);
    if (!r.Valid() || !isWhiteSpace(r.codePoint)) {
      break;
    }
    s.remove_prefix(r.size);
  }
  while (const std::size_t size = trailingWhiteSpace(s)) {
    s.remove_suffix(size);
  }
  return s;
}

std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

OptionalString StringPointer(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  return Trim(s);
}

OptionalInt IntPointer(std::int64_t i) {
  if (i == 0) {
    return std::nullopt;
  }
  return i;
}

bool ArrayPointerContains(const OptionalList& arr, std::string_view val) {
  if (!arr) {
    return false;
  }
  for (const std::string& element : *arr) {
    if (element == val) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ArrayPointerAppend(const OptionalList& a, std::string_view v) {
  std::vector<std::string> out;
  if (a) {
    out.reserve(a->size() + 1);
    out = *a;
  }
  out.push_back(Trim(v));
  return out;
}

std::vector<std::string> ArrayPointerAppend(OptionalList&& a, std::string_view v) {
  // Trimmed first: v may point into an element of a, which the move and the growth can shift.
  std::string element = Trim(v);
  std::vector<std::string> out = a ? std::move(*a) : std::vector<std::string>();
  out.push_back(std::move(element));
  return out;
}

std::string ArrayPointerJoin(const OptionalList& a, std::string_view sep) {
  std::string out;
  if (!a) {
    return out;
  }
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (i > 0) {
      out.append(sep);
    }
    out.append((*a)[i]);
  }
  return out;
}

std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    s.remove_prefix(at + 1);
  }
}

std::string ListForm(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out.push_back(' ');
    }
    out.append(items[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace utils
