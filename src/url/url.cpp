/*
 * Breaks a URL text into its parts, writes parts back as escaped text, and converts query strings
 * to and from lists of values by name. Parse trims the text, refuses control characters and cuts
 * off the fragment; then the scheme, query and authority are peeled away in turn, and what is left
 * is the path. Host, path and fragment are stored decoded, while user information, query and
 * opaque text stay as written, so a query is decoded only when ParseQuery is given it. The helpers
 * fail with a bare reason, and Parse adds the redacted URL to it.
 */
#include "url/url.hpp"

#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace url {
namespace {

// The parts of a URL differ in the characters that they may hold and in how "%" and "+" read.
enum class Part { path, host, zone, userInfo, queryComponent, fragment };

using utils::ascii::HexValue;
using utils::ascii::IsDigit;
using utils::ascii::IsHexDigit;
using utils::ascii::IsLetter;
using utils::ascii::IsLetterOrDigit;

// A quoted text for messages: quotes, backslashes and control bytes escaped, other bytes as they are.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 and UTF-8 text passes
    // through unescaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Redacted has to run before quote: a backslash added by quote would end the authority early for
// it, and a password holding a tab would then stay visible.
utils::Error parseError(std::string_view text, std::string_view reason) {
  return utils::Error(fmt::format("parse {}: {}", quote(Redacted(text)), reason));
}

// Characters that a host may hold without escaping: the sub-delimiters, ":" and the brackets of
// an IPv6 literal, and the unreserved characters.
bool allowedInHost(char c) {
  if (IsLetterOrDigit(c)) {
    return true;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
      return true;
    default:
      return false;
  }
}

// Tested on the text before decoding, hence "%" is accepted here and its escapes are checked by
// unescape. An "@" can occur because parseAuthority splits at the last one.
bool allowedInUserInfo(char c) {
  if (IsLetterOrDigit(c)) {
    return true;
  }
  return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Decodes the "%" escapes of one part; the reason of a failure is given without the URL.
utils::Result<std::string> unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end fails here before s[i + 2] is read.
      // The message takes up to three characters, fewer at the end.
      if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2])) {
        return utils::Error(fmt::format("invalid URL escape {}", quote(s.substr(i, 3))));
      }
      const int hi = HexValue(s[i + 1]);
      // "%C3" gives 12 * 16 + 3 = 195. A first digit below 8 means an ASCII byte, which is what
      // the host test below relies on.
      const char decoded = static_cast<char>(hi * 16 + HexValue(s[i + 2]));
      // A host may escape only bytes of non-ASCII characters, and "%25" (the zone separator).
      if (part == Part::host && hi < 8 && s.substr(i, 3) != "%25") {
        return utils::Error(fmt::format("invalid URL escape {}", quote(s.substr(i, 3))));
      }
      // In a zone an escape may also stand for a blank or for an ASCII character that a host may
      // hold anyway; "%2F" is refused because "/" is neither.
      if (part == Part::zone && s.substr(i, 3) != "%25" && decoded != ' ' &&
          static_cast<unsigned char>(decoded) < 0x80 && !allowedInHost(decoded)) {
        return utils::Error(fmt::format("invalid URL escape {}", quote(s.substr(i, 3))));
      }
      out += decoded;
      i += 2;
      continue;
    }
    // Only form-encoded query text reads "+" as a blank; in a path "a+b" keeps its plus.
    if (c == '+' && part == Part::queryComponent) {
      out += ' ';
      continue;
    }
    if ((part == Part::host || part == Part::zone) && static_cast<unsigned char>(c) < 0x80 &&
        !allowedInHost(c)) {
      return utils::Error(fmt::format("invalid character {} in host name", quote(std::string_view(&c, 1))));
    }
    out += c;
  }
  return out;
}

// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view colonPort) {
  if (colonPort.empty()) {
    return true;
  }
  if (colonPort[0] != ':') {
    return false;
  }
  // A ":" with nothing after it passes, since all_of holds for an empty range.
  return std::all_of(colonPort.begin() + 1, colonPort.end(), IsDigit);
}

// Checks and decodes the host but leaves the port and the brackets in the result; Hostname and
// Port separate them later.
utils::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      return utils::Error("missing ']' in host");
    }
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return utils::Error(fmt::format("invalid port {} after host", quote(colonPort)));
    }
    // In "[fe80::1%25en0]:80" the zone starts at index 8, so the address is the 7 characters
    // "fe80::1", and the result is "[fe80::1%en0]:80".
    const std::size_t zone = host.substr(0, close).find("%25");
    const std::string_view address = host.substr(1, (zone == std::string_view::npos ? close : zone) - 1);
    for (char c : address) {
      if (!IsHexDigit(c) && c != ':' && c != '.') {
        return utils::Error(fmt::format("invalid character {} in host name", quote(std::string_view(&c, 1))));
      }
    }
    if (zone != std::string_view::npos) {
      auto zonePart = unescape(host.substr(zone, close - zone), Part::zone);
      if (!zonePart) {
        return std::move(zonePart).error();
      }
      return std::string(host.substr(0, zone)) + *zonePart + std::string(host.substr(close));
    }
    return std::string(host);
  }
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return utils::Error(fmt::format("invalid port {} after host", quote(colonPort)));
    }
  }
  return unescape(host, Part::host);
}

utils::Status parseAuthority(std::string_view authority, Url& u) {
  const std::size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) {
    return std::move(host).error();
  }
  u.host = std::move(*host);
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!std::all_of(userInfo.begin(), userInfo.end(), allowedInUserInfo)) {
      return utils::Error("invalid userinfo");
    }
    // Decoded only to check the escapes. The stored text keeps them, so that a "%3A" inside a name
    // stays distinct from the ":" before the password.
    if (auto decoded = unescape(userInfo, Part::userInfo); !decoded) {
      return std::move(decoded).error();
    }
    u.user = std::string(userInfo);
  }
  return {};
}

// Splits "scheme:rest"; a text without a valid scheme is all rest.
utils::Result<std::pair<std::string, std::string_view>> splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (IsLetter(c)) {
      continue;
    }
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" is given back whole as the rest.
      if (i == 0) {
        break;
      }
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        return utils::Error("missing protocol scheme");
      }
      return std::pair<std::string, std::string_view>(utils::ascii::Lowered(raw.substr(0, i)),
                                                      raw.substr(i + 1));
    }
    break;
  }
  return std::pair<std::string, std::string_view>(std::string(), raw);
}

utils::Status parseWithoutFragment(std::string_view raw, Url& u) {
  if (raw == "*") {
    u.path = "*";
    return {};
  }
  auto split = splitScheme(raw);
  if (!split) {
    return std::move(split).error();
  }
  u.scheme = std::move(split->first);
  std::string_view rest = split->second;

  // Cut off before the authority is looked for, so that a "/" or "@" in the query cannot be taken
  // for part of the host. hasQuery tells "a?" from "a", as rawQuery is empty for both.
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    // "mailto:a" ends here with "a" as its opaque part, undecoded, and with no host or path.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return {};
    }
    // "a:b" would read as a scheme, so a relative reference may not hold ":" before its first "/".
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return utils::Error("first path segment in URL cannot contain colon");
    }
  }

  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view authority =
        rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto status = parseAuthority(authority, u); !status) {
      return status;
    }
  }

  auto path = unescape(rest, Part::path);
  if (!path) {
    return std::move(path).error();
  }
  u.path = std::move(*path);
  return {};
}

// Splits host and port at the last ":" when what follows it is a port.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  // The port test keeps a bare IPv6 literal whole: in "[::1]" the last ":" is followed by "1]",
  // which is no port, so only the brackets go and "::1" is left.
  if (const std::size_t colon = hostPort.rfind(':');
      colon != std::string_view::npos && validOptionalPort(hostPort.substr(colon))) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {host, port};
}

// "/" is kept so that segments stay apart, while "?", "#" and "%" are escaped because they would
// change how the text is read.
bool keptInPath(char c) {
  return IsLetterOrDigit(c) || std::string_view("-_.~$&+,/:;=@").find(c) != std::string_view::npos;
}

// Since a blank becomes "+", a real plus must be escaped, as "%2B". The two halves of the byte
// index the digits: "&" is 0x26 and gives "%26".
void appendFormEncoded(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : s) {
    if (IsLetterOrDigit(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      const auto c = static_cast<unsigned char>(ch);
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
}

}  // namespace

std::string Url::Hostname() const {
  return std::string(splitHostPort(host).first);
}

// Empty both when there is no port and when nothing follows the ":".
std::string Url::Port() const {
  return std::string(splitHostPort(host).second);
}

utils::Result<Url> Parse(std::string_view written) {
  const std::string_view text = WithoutOuterBlanks(written);
  // Runs after the trimming, so a line feed at the end of the text is dropped while one inside it
  // is an error.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return parseError(written, "invalid control character in URL");
    }
  }
  Url u;
  // The fragment goes first, since it may itself hold "?", "/" or ":". Without a "#", substr takes
  // the whole text.
  const std::size_t hash = text.find('#');
  if (auto status = parseWithoutFragment(text.substr(0, hash), u); !status) {
    return parseError(written, status.error().message);
  }
  if (hash != std::string_view::npos) {
    auto fragment = unescape(text.substr(hash + 1), Part::fragment);
    if (!fragment) {
      return parseError(written, fragment.error().message);
    }
    u.fragment = std::move(*fragment);
  }
  return u;
}

// Expects a decoded path: "%" is escaped too, so "%20" would come out as "%2520".
std::string EscapePath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    if (keptInPath(ch)) {
      out += ch;
    } else {
      const auto c = static_cast<unsigned char>(ch);
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

// Writes scheme, host with any port, path and query; user information and fragment are left out.
// An empty path becomes "/", and the query is added as it is because it was never decoded.
std::string TextForm(const Url& u) {
  std::string out = u.scheme + "://" + u.host;
  if (!u.path.starts_with('/')) {
    out += '/';
  }
  out += EscapePath(u.path);
  if (!u.rawQuery.empty()) {
    out += '?';
    out += u.rawQuery;
  }
  return out;
}

// Pairs end at "&" or ";". A repeated name collects its values in the order of the text, and a
// pair with a bad escape is skipped without failing the rest.
Query ParseQuery(std::string_view rawQuery) {
  Query q;
  while (!rawQuery.empty()) {
    const std::size_t cut = rawQuery.find_first_of("&;");
    const std::string_view pair = rawQuery.substr(0, cut);
    rawQuery = cut == std::string_view::npos ? std::string_view() : rawQuery.substr(cut + 1);
    if (pair.empty()) {
      continue;
    }
    // Only the first "=" splits: "a=b=c" gives "a" the value "b=c", and "a" alone gets an empty
    // value.
    const std::size_t eq = pair.find('=');
    auto name = unescape(pair.substr(0, eq), Part::queryComponent);
    auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                          Part::queryComponent);
    if (!name || !value) {
      continue;
    }
    q[std::move(*name)].push_back(std::move(*value));
  }
  return q;
}

// Names come in the order of the map and values in their stored order; a name with no values
// writes nothing.
std::string EncodeQuery(const Query& q) {
  std::string out;
  for (const auto& [name, values] : q) {
    for (const std::string& value : values) {
      // Each pair writes at least its "=", so out is empty only before the first one.
      if (!out.empty()) {
        out += '&';
      }
      appendFormEncoded(out, name);
      out += '=';
      appendFormEncoded(out, value);
    }
  }
  return out;
}

}  // namespace url
