// Reference resolution on the five components of a generic URI, as RFC 3986 section 5.2 gives it.
#include "url/url.hpp"
#include "utils/ascii.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace url {
namespace {

// The components of RFC 3986 appendix B; an absent one differs from an empty one ("?" alone).
struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool isSchemeChar(char c) {
  return utils::ascii::IsLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
}

std::size_t schemeLength(std::string_view s) {
  if (s.empty() || !utils::ascii::IsLetter(s[0])) {
    return 0;
  }
  std::size_t i = 1;
  while (i < s.size() && isSchemeChar(s[i])) {
    ++i;
  }
  return i < s.size() && s[i] == ':' ? i : 0;
}

// Cuts s at the first of the stop characters: gives what comes before and leaves the rest in s.
std::string_view takeUntil(std::string_view& s, std::string_view stops) {
  const std::size_t end = std::min(s.find_first_of(stops), s.size());
  const std::string_view taken = s.substr(0, end);
  s.remove_prefix(end);
  return taken;
}

Components split(std::string_view s) {
  Components c;
  if (const std::size_t n = schemeLength(s); n > 0) {
    c.scheme = s.substr(0, n);
    s.remove_prefix(n + 1);
  }
  if (s.substr(0, 2) == "//") {
    s.remove_prefix(2);
    c.authority = takeUntil(s, "/?#");
  }
  c.path = takeUntil(s, "?#");
  if (!s.empty() && s[0] == '?') {
    s.remove_prefix(1);
    c.query = takeUntil(s, "#");
  }
  if (!s.empty() && s[0] == '#') {
    c.fragment = s.substr(1);
  }
  return c;
}

// Drops the last segment of out and the "/" before it.
void dropLastSegment(std::string& out) {
  const std::size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// Section 5.2.4: "." and ".." segments are interpreted and removed.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./" || in.substr(0, 3) == "/./") {
      in.remove_prefix(2);  // "./" goes, "/./" becomes "/"
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      dropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t end = std::min(in.find('/', 1), in.size());
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// Section 5.2.3: the reference's path after the base's last "/".
std::string merge(const Components& base, std::string_view path) {
  if (base.authority && base.path.empty()) {
    return std::string("/").append(path);
  }
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) {
    return std::string(path);
  }
  return std::string(base.path.substr(0, slash + 1)).append(path);
}

// Section 5.3.
std::string recompose(std::optional<std::string_view> scheme, std::optional<std::string_view> authority,
                      std::string_view path, std::optional<std::string_view> query,
                      std::optional<std::string_view> fragment) {
  std::string out;
  if (scheme) {
    out.append(*scheme).append(":");
  }
  if (authority) {
    out.append("//").append(*authority);
  }
  out.append(path);
  if (query) {
    out.append("?").append(*query);
  }
  if (fragment) {
    out.append("#").append(*fragment);
  }
  return out;
}

}  // namespace

bool HasScheme(std::string_view text) {
  return schemeLength(text) > 0;
}

std::string_view WithoutOuterBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Section 5.2.2, the strict form: a reference with a scheme is absolute even when the scheme is
// the base's own.
std::string Resolve(std::string_view base, std::string_view reference) {
  const Components r = split(reference);
  if (r.scheme) {
    return recompose(r.scheme, r.authority, removeDotSegments(r.path), r.query, r.fragment);
  }
  const Components b = split(base);
  if (r.authority) {
    return recompose(b.scheme, r.authority, removeDotSegments(r.path), r.query, r.fragment);
  }
  if (r.path.empty()) {
    return recompose(b.scheme, b.authority, b.path, r.query ? r.query : b.query, r.fragment);
  }
  const std::string path = r.path[0] == '/' ? removeDotSegments(r.path) : removeDotSegments(merge(b, r.path));
  return recompose(b.scheme, b.authority, path, r.query, r.fragment);
}

}  // namespace url
