// The text helpers: clean names, UTF-8 repair, trimming, case mapping and the French date words.
#include "utils/text.hpp"

#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The code points with the Unicode White_Space property, written out so that the check does not
// lean on the helpers it tests. The zero width space, U+200B, does not have the property.
bool isUnicodeWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool startsWithWhiteSpace(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  // Length 0 means that no well-formed sequence starts here, and then no code point may be read. A
  // lone byte 0x85 is therefore not white space, while U+0085 in its two-byte form is.
  const std::size_t n = fuzz::WellFormedLength(s);
  return n != 0 && isUnicodeWhiteSpace(fuzz::CodePointOf(s, n));
}

// The last code point, read from the front so that a stray byte before it cannot fool the check.
bool endsWithWhiteSpace(std::string_view s) {
  // Overwritten at each step, so that after the loop it speaks for the last code point or stray
  // byte alone. It stays false for an empty text.
  bool last = false;
  while (!s.empty()) {
    const std::size_t n = fuzz::WellFormedLength(s);
    last = n != 0 && isUnicodeWhiteSpace(fuzz::CodePointOf(s, n));
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return last;
}

// Walks output and input side by side: each output character belongs to one code point, or one
// invalid byte, of the input, and i is where that starts.
void checkSanitize(std::string_view in) {
  const std::string clean = utils::Sanitize(in);
  // The loop below leans on this count: with more characters than code points, i would run past
  // the end of the input.
  fuzz::Check(clean.size() == fuzz::CodePoints(in), "Sanitize gives one character per code point");
  std::size_t i = 0;
  for (const char c : clean) {
    fuzz::Check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-', "Sanitize gives [a-z0-9-]");
    // Letters and digits of ASCII come out as themselves, lower-cased.
    const std::size_t n = fuzz::WellFormedLength(in.substr(i));
    if (n == 1) {
      const char original = in[i];
      if ((original >= 'a' && original <= 'z') || (original >= '0' && original <= '9')) {
        fuzz::Check(c == original, "Sanitize keeps a-z and 0-9");
      } else if (original >= 'A' && original <= 'Z') {
        fuzz::Check(c == original + 32, "Sanitize lowers A-Z");
      } else {
        fuzz::Check(c == '-', "Sanitize turns other ASCII into -");
      }
    } else if (n == 0) {
      fuzz::Check(c == '-', "Sanitize turns an invalid byte into -");
    } else if (const char32_t cp = fuzz::CodePointOf(in.substr(i), n); cp < 0xC0 || cp > 0xFF) {
      // Within U+00C0 to U+00FF only the [a-z0-9-] check applies, so é may become any of those
      // characters. Outside it the dash is required: œ, U+0153, gives "-".
      fuzz::Check(c == '-', "Sanitize has replacements only for U+00C0 to U+00FF");
    }
    i += n == 0 ? 1 : n;
  }
}

void checkRepair(std::string_view in) {
  const std::string repaired = utils::RepairUtf8(in);
  fuzz::Check(fuzz::IsValidUtf8(repaired), "RepairUtf8 gives valid UTF-8");
  fuzz::Check(repaired.find('\0') == std::string::npos, "RepairUtf8 drops NUL");
  // Repaired text has to be a fixed point, or the result would depend on how often a text passes
  // through.
  fuzz::Check(utils::RepairUtf8(repaired) == repaired, "RepairUtf8 is idempotent");
  // NUL is excluded separately because it is valid UTF-8 and is dropped all the same: "a", NUL,
  // "b" comes back as "ab".
  if (fuzz::IsValidUtf8(in) && in.find('\0') == std::string_view::npos) {
    fuzz::Check(repaired == in, "RepairUtf8 keeps valid text");
  }
}

void checkTrim(std::string_view in) {
  const std::string trimmed = utils::Trim(in);
  const std::string_view view = utils::TrimView(in);
  fuzz::Check(view == trimmed, "Trim and TrimView agree");
  // The view must lie inside the input even when nothing is left of it, because the pointer
  // subtraction below has a meaning only within one buffer.
  fuzz::Check(view.data() >= in.data() && view.data() + view.size() <= in.data() + in.size(),
              "TrimView is a part of its input");
  fuzz::Check(utils::Trim(trimmed) == trimmed, "Trim is idempotent");
  fuzz::Check(!startsWithWhiteSpace(trimmed) && !endsWithWhiteSpace(trimmed),
              "Trim leaves no white space at the ends");
  // Only white space is removed: what went at the front is white space code points alone.
  std::string_view front = in.substr(0, static_cast<std::size_t>(view.data() - in.data()));
  while (!front.empty()) {
    const std::size_t n = fuzz::WellFormedLength(front);
    // The length must not be 0 for a second reason: removing an empty prefix would leave the loop
    // where it is.
    fuzz::Check(n != 0 && isUnicodeWhiteSpace(fuzz::CodePointOf(front, n)), "Trim removes only white space");
    front.remove_prefix(n);
  }

  const utils::OptionalString pointer = utils::StringPointer(in);
  // A text of white space alone is present but empty: two spaces give a pointer to "", not an
  // absent one.
  fuzz::Check(pointer.has_value() == !in.empty(), "StringPointer is absent for the empty text only");
  if (pointer) {
    fuzz::Check(*pointer == trimmed, "StringPointer trims");
  }
}

void checkCase(std::string_view in) {
  const std::string lower = utils::ToLower(in);
  const std::string upper = utils::ToUpper(in);
  // Simple case mapping changes code points one for one; invalid bytes pass unchanged.
  fuzz::Check(fuzz::CodePoints(lower) == fuzz::CodePoints(in), "ToLower keeps the number of code points");
  fuzz::Check(fuzz::CodePoints(upper) == fuzz::CodePoints(in), "ToUpper keeps the number of code points");
  if (fuzz::IsValidUtf8(in)) {
    fuzz::Check(fuzz::IsValidUtf8(lower) && fuzz::IsValidUtf8(upper), "case mapping keeps UTF-8 valid");
  }
  // Input and output need an offset each, because a mapped code point can change its length in
  // UTF-8: the Kelvin sign, U+212A, takes three bytes and its lower case k takes one.
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < in.size()) {
    const std::size_t n = fuzz::WellFormedLength(in.substr(i));
    if (n == 1) {
      const char c = in[i];
      const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      fuzz::Check(o < lower.size() && lower[o] == expected, "ToLower maps ASCII as ASCII");
    } else if (n == 0) {
      fuzz::Check(o < lower.size() && lower[o] == in[i], "ToLower passes an invalid byte");
    }
    // Past the end of the output the length is 0 and o still moves on, so a short output is met by
    // the bounds in the checks above and not by a substr out of range.
    const std::size_t m = o < lower.size() ? fuzz::WellFormedLength(std::string_view(lower).substr(o)) : 0;
    i += n == 0 ? 1 : n;
    o += m == 0 ? 1 : m;
  }

  // The first byte picks a count from 0 to 7: "e" is 101, which gives 5. The cast keeps bytes from
  // 0x80 up from turning negative where char is signed.
  const std::size_t count = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 8;
  const std::string first = utils::FirstCodePoints(in, count);
  fuzz::Check(in.substr(0, first.size()) == first, "FirstCodePoints is a prefix");
  // A count beyond the end gives the whole text: "east" asks for 5 code points and gets 4.
  fuzz::Check(fuzz::CodePoints(first) == std::min(count, fuzz::CodePoints(in)),
              "FirstCodePoints counts code points");
}

void checkDateWords(std::string_view in) {
  const std::string english = utils::EnglishDateString(in);
  fuzz::Check(utils::Trim(english) == english, "EnglishDateString gives trimmed text");
}

// The optional lists, with the input cut at line feeds into elements.
void checkLists(std::string_view in) {
  // Starts out absent, so the first append also covers making a list from nothing.
  utils::OptionalList list;
  std::size_t added = 0;
  // Each append returns the whole list anew, so without the cap the work would grow with the
  // square of the number of lines.
  while (!in.empty() && added < 64) {
    const std::size_t cut = in.find('\n');
    const std::string_view part = in.substr(0, cut);
    const std::vector<std::string> next = utils::ArrayPointerAppend(list, part);
    // Empty lines count as elements: "a", two line feeds and "b" add three. A line feed at the
    // very end adds none, since the loop stops once nothing is left.
    fuzz::Check(next.size() == added + 1 && next.back() == utils::Trim(part),
                "ArrayPointerAppend adds v trimmed");
    list = next;
    ++added;
    fuzz::Check(utils::ArrayPointerContains(list, utils::Trim(part)),
                "ArrayPointerContains finds what was added");
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }
  if (list) {
    std::size_t total = 0;
    for (const std::string& element : *list) {
      total += element.size();
    }
    const std::string joined = utils::ArrayPointerJoin(list, ", ");
    // A list that is present has at least one element here, so the subtraction cannot wrap. For
    // "ab" and "c" the sum is 3 + 2 * 1 = 5, the length of "ab, c".
    fuzz::Check(joined.size() == total + 2 * (list->size() - 1),
                "ArrayPointerJoin puts one separator between two");
  }
  fuzz::Check(utils::ArrayPointerJoin(std::nullopt, "-").empty(), "an absent list joins to nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of the fuzzer's own buffer, handed unchanged to each check, so none depends on what
  // another did.
  const std::string_view in = fuzz::Bytes(data, size);
  checkSanitize(in);
  checkRepair(in);
  checkTrim(in);
  checkCase(in);
  checkDateWords(in);
  checkLists(in);
  return 0;
}
