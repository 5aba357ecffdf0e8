#pragma once

#include "utils/result.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// URL parsing into scheme, user info, host (with its port), unescaped path, raw query and
// fragment.
namespace url {

struct Url {
  std::string scheme{};    // lower-cased
  std::string user{};      // user info as written, without "@"
  std::string host{};      // host with ":" and the port when there is one ("%" escapes decoded)
  std::string path{};      // unescaped
  std::string rawQuery{};  // as written, without "?"
  std::string fragment{};  // unescaped, without "#"
  bool hasQuery = false;   // a "?" was present, even with nothing after it
  std::string opaque{};    // the rest of "scheme:rest" when it does not begin with "/" (no host, no path)

  // The host without its port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  // The port after the host's ":", empty when there is none.
  std::string Port() const;
};

// Parses an absolute URL or a reference (relative or absolute); fails on control characters,
// malformed "%" escapes, a bad port and other text no URL can be. The C0 controls and spaces
// before and after the text are not part of it (see WithoutOuterBlanks).
utils::Result<Url> Parse(std::string_view text);

// scheme "://" host, the path escaped (a "/" put in front when missing) and "?" query when not empty.
std::string TextForm(const Url& u);

// Escapes a path: letters, digits and - _ . ~ $ & + , / : ; = @ stay, every other byte is %XX.
std::string EscapePath(std::string_view path);

// A decoded query: parameter name to its values in order.
using Query = std::map<std::string, std::vector<std::string>>;

// Pairs cut at "&" and ";", empty pairs skipped, "+" as space, "%" escapes decoded; a pair with
// a malformed escape is dropped.
Query ParseQuery(std::string_view rawQuery);
// Names in byte order, values in their order, form encoding ("+" for space, %XX upper case).
std::string EncodeQuery(const Query& q);

// True when text starts with a scheme and its ":" (a letter, then letters, digits, "+", "-", ".").
bool HasScheme(std::string_view text);

// text without the C0 controls (U+0000 to U+001F) and spaces before and after it, which the URL
// standard strips before it reads an address: " http://a.example/x" is an absolute URL.
std::string_view WithoutOuterBlanks(std::string_view text);

// The text with the password of every URL in it hidden, for whatever the program writes out: in
// "scheme://user:password@host" the password becomes "***", wherever the URL stands in the text
// (alone, quoted, inside a library's message). A user name without a password stays as it is.
std::string Redacted(std::string_view text);

// The target of reference resolved against base by the algorithm of RFC 3986 section 5.2, on the
// texts as written: nothing is escaped, decoded or validated, so any byte passes through. The
// base's fragment is ignored; a base without a scheme gives a result without one.
std::string Resolve(std::string_view base, std::string_view reference);

}  // namespace url
