#include "feed/xml_input.hpp"

#include "feed/charset.hpp"
#include "utils/ascii.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

#include <libxml/HTMLparser.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace feed {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The characters XML 1.0 allows: of the controls only tab, line feed and carriage return, and
// neither surrogates nor U+FFFE and U+FFFF.
bool isXmlChar(char32_t cp) {
  if (cp < 0x20) {
    return cp == 0x9 || cp == 0xA || cp == 0xD;
  }
  return (cp < 0xD800) || (cp >= 0xE000 && cp < 0xFFFE) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool isNameStart(char c) {
  return utils::ascii::IsLetter(c) || c == '_' || c == ':';
}
bool isNameChar(char c) {
  return isNameStart(c) || utils::ascii::IsDigit(c) || c == '-' || c == '.';
}

// A numeric reference is plain data to the parser, so even "<" written as "&#60;" cannot open a
// tag, and no entity has to be declared.
void appendCharRef(std::string& out, char32_t cp) {
  out += "&#";
  out += std::to_string(static_cast<std::uint32_t>(cp));
  out += ';';
}

// Reads "&#NNN;" or "&#xHH;" at pos; gives the code point and moves pos past it.
bool readCharRef(std::string_view in, std::size_t& pos, char32_t& cp) {
  std::size_t p = pos + 2;
  const bool hex = p < in.size() && (in[p] == 'x' || in[p] == 'X');
  if (hex) {
    ++p;
  }
  std::uint64_t value = 0;
  const std::size_t first = p;
  while (p < in.size() && p - first < 12) {
    const char c = in[p];
    const int d = hex ? utils::ascii::HexValue(c) : utils::ascii::IsDigit(c) ? c - '0' : -1;
    if (d < 0) {
      break;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    ++p;
  }
  if (p == first || p >= in.size() || in[p] != ';') {
    return false;
  }
  cp = value > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(value);
  pos = p + 1;
  return true;
}

std::string_view skipXmlSpace(std::string_view s) {
  while (!s.empty() && utils::ascii::IsXmlSpace(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

// A UTF-16 or UTF-32 label on text that shows neither their mark nor their NUL bytes cannot be
// true: such text is read as UTF-8.
std::optional<Charset> narrowed(std::optional<Charset> charset) {
  if (charset && (charset->kind == CharsetKind::utf16 || charset->kind == CharsetKind::utf32)) {
    // The false label becomes UTF-8 rather than no label, so a header that names UTF-16 is then
    // weighed just like one that names UTF-8.
    return Charset{};
  }
  return charset;
}

// The header's set before the declaration's, unless the bytes prove the header wrong.
Charset labelledCharset(std::string_view text, std::string_view headerCharset) {
  const std::optional<Charset> served = narrowed(charsetOfLabel(headerCharset));
  const std::optional<Charset> declared = narrowed(charsetOfLabel(declaredEncoding(text)));
  if (!served) {
    return declared.value_or(Charset{});
  }
  // Many servers add "charset=utf-8" to every answer without looking at it: bytes that are not
  // UTF-8 show that the document's own declaration is the one to believe.
  if (served->kind == CharsetKind::utf8 && declared && declared->kind != CharsetKind::utf8 &&
      !isCleanUtf8(text)) {
    return *declared;
  }
  return *served;
}

class Rewriter {
 public:
  Rewriter(std::string_view in, bool utf8) : in_(in), utf8_(utf8) {
    // The slack leaves room for replacements longer than their source, such as "&" becoming the
    // five bytes "&#38;".
    out_.reserve(in.size() + in.size() / 32 + 16);
    for (int c = 0; c < 0x20; ++c) {
      special_[c] = c != '\t' && c != '\n' && c != '\r';
    }
    special_['<'] = true;
    special_['&'] = true;
    // In a set other than UTF-8 the byte EF can be an ordinary character and must pass untouched.
    special_[0xEF] = utf8;  // U+FFFE and U+FFFF start with EF BF
  }

  // Whether a tag held more than maxAttributes attributes; the text then ends before it.
  bool CrowdedTag() const { return crowded_; }

  std::string Run() {
    std::size_t i = 0;
    std::size_t run = 0;
    const std::size_t n = in_.size();
    while (i < n) {
      const auto c = static_cast<unsigned char>(in_[i]);
      if (!special_[c]) {
        ++i;
        continue;
      }
      out_.append(in_.data() + run, i - run);
      if (c == '<') {
        if (Crowded(i)) {
          crowded_ = true;
          return std::move(out_);
        }
        i = Markup(i);
      } else if (c == '&') {
        i = Reference(i);
      } else if (c == 0xEF) {
        i = Noncharacter(i);
      } else {
        ++i;  // a control character XML forbids
      }
      run = i;
    }
    out_.append(in_.data() + run, n - run);
    return std::move(out_);
  }

 private:
  std::size_t Noncharacter(std::size_t i) {
    if (i + 2 < in_.size() && static_cast<unsigned char>(in_[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(in_[i + 2]) == 0xBE || static_cast<unsigned char>(in_[i + 2]) == 0xBF)) {
      return i + 3;
    }
    // Only the lead byte is copied here; the other two bytes of the character are not special and
    // go with the next run.
    out_ += in_[i];
    return i + 1;
  }

  // Copies a span verbatim except for the characters that XML forbids everywhere.
  void CopyFiltered(std::size_t from, std::size_t to) {
    // Used for comments, CDATA sections and processing instructions, where "&" and "<" are literal
    // and must not be rewritten.
    for (std::size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(in_[i]);
      if (c == 0xEF && utf8_ && i + 2 < to && static_cast<unsigned char>(in_[i + 1]) == 0xBF &&
          static_cast<unsigned char>(in_[i + 2]) >= 0xBE) {
        // Two here and one from the loop step over the three bytes.
        i += 2;
        continue;
      }
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
        out_ += in_[i];
      }
    }
  }

  std::size_t EndAfter(std::size_t from, std::string_view terminator) const {
    // A construct that is never closed runs to the end of the input.
    const std::size_t p = in_.find(terminator, from);
    return p == std::string_view::npos ? in_.size() : p + terminator.size();
  }

  // The end of a DOCTYPE: its internal subset may hold quoted ">" and comments.
  std::size_t DoctypeEnd(std::size_t from) const {
    // A ">" ends the DOCTYPE only outside quotes and brackets: in "<!DOCTYPE rss [<!ENTITY a
    // "]>">]>" the quoted "]>" and the ">" of the entity are passed, and the last one counts.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < in_.size(); ++i) {
      const char c = in_[i];
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        depth = depth > 0 ? depth - 1 : 0;
      } else if (c == '<' && in_.substr(i, 4) == "<!--") {
        // One less than the end, because the loop adds it back.
        i = EndAfter(i + 4, "-->") - 1;
      } else if (c == '>' && depth == 0) {
        return i + 1;
      }
    }
    return in_.size();
  }

  // Whether the start tag at i holds more than maxAttributes attributes (its "=" outside quotes).
  // A tag that starts inside the span of one counted before is not counted again, so that every
  // byte is looked at once or twice.
  bool Crowded(std::size_t i) {
    if (i < countedTo_ || i + 1 >= in_.size() || !isNameStart(in_[i + 1])) {
      return false;
    }
    std::size_t attributes = 0;
    char quote = 0;
    std::size_t p = i + 1;
    for (; p < in_.size(); ++p) {
      const char c = in_[p];
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '=') {
        ++attributes;
      } else if (c == '>') {
        break;
      }
    }
    countedTo_ = p;
    return attributes > maxAttributes;
  }

  // Whether the byte after a "<" may start a tag, an end tag, a declaration or an instruction; a
  // byte above 0x7F may start a name in any set.
  bool OpensMarkup(std::size_t next) const {
    if (next >= in_.size()) {
      return true;  // a document cut after its "<" stays cut
    }
    const char c = in_[next];
    return isNameStart(c) || c == '/' || c == '!' || c == '?' || static_cast<unsigned char>(c) >= 0x80;
  }

  std::size_t Markup(std::size_t i) {
    const std::string_view rest = in_.substr(i);
    std::size_t end = 0;
    if (startsWith(rest, "<!--")) {
      end = EndAfter(i + 4, "-->");
    } else if (startsWith(rest, "<![CDATA[")) {
      end = EndAfter(i + 9, "]]>");
    } else if (startsWith(rest, "<?")) {
      end = EndAfter(i + 2, "?>");
    } else if (startsWith(rest, "<!DOCTYPE")) {
      // A feed needs no DTD, and without one no entity can be declared, loaded or expanded.
      return DoctypeEnd(i + 9);
    } else {
      // A "<" that cannot open a tag ("a < b", "<3") is text as written, like a bare "&":
      // libxml2 would drop it.
      out_ += OpensMarkup(i + 1) ? "<" : "&#60;";
      return i + 1;
    }
    CopyFiltered(i, end);
    return end;
  }

  std::size_t Reference(std::size_t i) {
    if (i + 1 < in_.size() && in_[i + 1] == '#') {
      std::size_t p = i;
      char32_t cp = 0;
      if (!readCharRef(in_, p, cp)) {
        // Escaping only the "&" leaves the rest as text: "&#x;" is then read as those four
        // characters.
        out_ += "&#38;";
        return i + 1;
      }
      if (cp >= 0x80 && cp < 0xA0) {
        cp = windows1252High(
            static_cast<unsigned char>(cp));  // "&#150;" written by windows-1252 tools means U+2013
      }
      if (cp >= 0xD800 && cp < 0xDC00) {
        // A pair of surrogates written as two references, as some tools encode emoji.
        std::size_t q = p;
        char32_t low = 0;
        if (q + 1 < in_.size() && in_[q] == '&' && in_[q + 1] == '#' && readCharRef(in_, q, low) &&
            low >= 0xDC00 && low < 0xE000) {
          // "&#55357;&#56832;" is D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
          // as "&#128512;".
          appendCharRef(out_, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
          return q;
        }
        // A high surrogate without its partner. What follows it was not consumed and is handled in
        // its own turn.
        cp = 0xFFFD;
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        cp = 0xFFFD;
      }
      // A reference to a forbidden character, such as "&#1;", vanishes, as the raw character
      // would.
      if (isXmlChar(cp)) {
        appendCharRef(out_, cp);
      }
      return p;
    }
    std::size_t p = i + 1;
    if (p < in_.size() && isNameStart(in_[p])) {
      // Names are read up to 40 characters, so a long word behind a bare "&" is not scanned to its
      // end.
      while (p < in_.size() && p - i <= 40 && isNameChar(in_[p])) {
        ++p;
      }
    }
    if (p == i + 1 || p >= in_.size() || in_[p] != ';') {
      out_ += "&#38;";  // a bare "&", as in a query string that was not escaped
      return i + 1;
    }
    const std::string_view name = in_.substr(i + 1, p - i - 1);
    const char32_t cp = Lookup(name);
    if (cp != 0) {
      appendCharRef(out_, cp);
    } else {
      // An unknown name is kept as visible text: "&foo;" becomes "&#38;foo;". Passed on as it was,
      // it would be an undeclared entity, an error in XML.
      out_ += "&#38;";
      out_.append(name);
      out_ += ';';
    }
    return p + 1;
  }

  // The XML predefined entities and the HTML ones that feeds use without declaring them.
  char32_t Lookup(std::string_view name) {
    if (name == "amp")
      return '&';
    if (name == "lt")
      return '<';
    if (name == "gt")
      return '>';
    if (name == "quot")
      return '"';
    if (name == "apos")
      return '\'';
    const auto found = cache_.find(std::string(name));
    if (found != cache_.end()) {
      return found->second;
    }
    // htmlEntityLookup needs text that ends in NUL, which a view into the input does not have.
    // Misses are cached too, as 0, the value that means unknown.
    const std::string key(name);
    const htmlEntityDesc* desc = htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()));
    const char32_t cp = desc != nullptr ? static_cast<char32_t>(desc->value) : 0;
    cache_.emplace(key, cp);
    return cp;
  }

  std::string_view in_;
  bool utf8_;
  std::string out_;
  bool crowded_ = false;
  std::size_t countedTo_ = 0;
  std::array<bool, 256> special_{};
  std::unordered_map<std::string, char32_t> cache_;
};

}  // namespace

// True for valid UTF-8 without a NUL byte, and for empty input.
bool isCleanUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time, the common case of markup.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) {
        word |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
      }
      // Sets the top bit of a zero byte: 00 - 1 borrows and leaves FF, while "A" (41) gives 40 and
      // no top bit. A NUL or a byte from 80 up sends the block to the bytewise checks below.
      const std::uint64_t hasZero = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
      if ((word & 0x8080808080808080ULL) != 0 || hasZero != 0) {
        break;
      }
      i += 8;
    }
    if (i >= n) {
      break;
    }
    const unsigned char c = p[i];
    if (c == 0) {
      return false;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // The bounds of the second byte shut out overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4): "ED A0 80" fails because A0 is above 9F.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    // The length is tested first, so that a sequence cut off at the end is not read past the
    // buffer.
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) {
      return false;
    }
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) {
        return false;
      }
    }
    i += len;
  }
  return true;
}

std::string declaredEncoding(std::string_view text) {
  // The declaration must be the very first text, so callers strip leading blanks before the call.
  if (!startsWith(text, "<?xml")) {
    return {};
  }
  const std::string_view decl = text.substr(0, text.find("?>", 5));
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) {
    return {};
  }
  std::size_t p = at + 8;
  while (p < decl.size() && (utils::ascii::IsXmlSpace(decl[p]) || decl[p] == '=')) {
    ++p;
  }
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) {
    return {};
  }
  const char quote = decl[p];
  const std::size_t close = decl.find(quote, p + 1);
  if (close == std::string_view::npos) {
    return {};
  }
  return utils::ascii::Lowered(decl.substr(p + 1, close - p - 1));
}

PreparedXml prepareXml(std::string_view body, std::string_view headerCharset, Decoding decoding) {
  Charset charset;
  if (const std::optional<ByteOrderMark> mark = byteOrderMark(body)) {
    charset = mark->charset;
    body.remove_prefix(mark->length);
  } else if (std::optional<Charset> wide = wideCharsetOf(body)) {
    charset = std::move(*wide);
  } else if (decoding == Decoding::asLabelled) {
    charset = labelledCharset(skipXmlSpace(body), headerCharset);
  }
  std::string decoded;
  if (charset.kind == CharsetKind::utf16) {
    decoded = utf16ToUtf8(body, charset.endian);
  } else if (charset.kind == CharsetKind::utf32) {
    decoded = utf32ToUtf8(body, charset.endian);
  } else if (charset.kind == CharsetKind::windows1252) {
    decoded = windows1252ToUtf8(body);
  }
  const bool wasDecoded = charset.kind != CharsetKind::utf8 && charset.kind != CharsetKind::other;
  // White space before the XML declaration is a syntax error that real feeds often have.
  std::string_view in = skipXmlSpace(wasDecoded ? std::string_view(decoded) : body);
  PreparedXml prepared;
  std::string repaired;
  if (charset.kind == CharsetKind::other) {
    prepared.encoding = charset.label;
  } else if (!isCleanUtf8(in)) {
    repaired = utils::RepairUtf8(in);
    in = repaired;
  }
  Rewriter rewriter(in, prepared.Utf8());
  prepared.text = rewriter.Run();
  prepared.crowdedTag = rewriter.CrowdedTag();
  return prepared;
}

}  // namespace feed
