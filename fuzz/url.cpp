// The URL parser, the text form of schedule page addresses, and query decoding and encoding.
#include "url/url.hpp"

#include "fuzz_support.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool keptInPath(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.~$&+,/:;=@").find(c) != std::string_view::npos;
}

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Every byte is kept or written as "%" and two upper-case hexadecimal digits.
void checkEscaped(std::string_view escaped, const char* what) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%') {
      fuzz::Check(i + 2 < escaped.size() && isUpperHex(escaped[i + 1]) && isUpperHex(escaped[i + 2]), what);
      i += 2;
    } else {
      fuzz::Check(keptInPath(escaped[i]), what);
    }
  }
}

// A host that the parser itself would take back as it is: no "%" (which only escapes may hold)
// and no ASCII byte outside what a host may hold.
bool reparsableHost(std::string_view host) {
  for (const char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      continue;
    }
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
    if (!allowed) {
      return false;
    }
  }
  return true;
}

void checkQueryRoundTrip(const url::Query& q) {
  const std::string encoded = url::EncodeQuery(q);
  const url::Query decoded = url::ParseQuery(encoded);
  fuzz::Check(url::EncodeQuery(decoded) == encoded,
              "EncodeQuery(ParseQuery(EncodeQuery(q))) == EncodeQuery(q)");
  // Decoding gives back every name that has values, with the same values in the same order.
  url::Query expected;
  for (const auto& [name, values] : q) {
    if (!values.empty()) {
      expected.emplace(name, values);
    }
  }
  fuzz::Check(decoded == expected, "ParseQuery(EncodeQuery(q)) == q");
  for (const char c : encoded) {
    fuzz::Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-_.~+%=&").find(c) != std::string_view::npos,
                "EncodeQuery writes form encoding only");
  }
}

void checkParsed(const url::Url& u) {
  const std::string text = url::TextForm(u);
  fuzz::Check(text.starts_with(u.scheme + "://" + u.host), "TextForm starts with scheme :// host");
  const std::string escapedPath = url::EscapePath(u.path);
  checkEscaped(escapedPath, "EscapePath keeps only its characters and %XX");
  fuzz::Check(u.Hostname().size() <= u.host.size() && u.Port().size() <= u.host.size(),
              "Hostname and Port are parts of the host");
  for (const char c : u.Port()) {
    fuzz::Check(c >= '0' && c <= '9', "Port is digits");
  }
  // The text form of a page address reads back as the same address.
  if (!u.scheme.empty() && u.opaque.empty() && reparsableHost(u.host) &&
      u.rawQuery.find('#') == std::string::npos) {
    auto again = url::Parse(text);
    fuzz::Check(again.ok(), "the text form of a parsed URL parses");
    fuzz::Check(again->scheme == u.scheme, "the text form keeps the scheme");
    fuzz::Check(again->host == u.host, "the text form keeps the host");
    const std::string path = u.path.starts_with('/') ? u.path : "/" + u.path;
    fuzz::Check(again->path == path, "the text form keeps the path");
    fuzz::Check(again->rawQuery == u.rawQuery, "the text form keeps the query");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  if (auto u = url::Parse(text)) {
    checkParsed(*u);
    checkQueryRoundTrip(url::ParseQuery(u->rawQuery));
  }
  checkQueryRoundTrip(url::ParseQuery(text));
  checkEscaped(url::EscapePath(text), "EscapePath keeps only its characters and %XX");

  // A query made directly of names and values with any bytes in them.
  FuzzedDataProvider provider(data, size);
  url::Query q;
  while (provider.remaining_bytes() > 0 && q.size() < 32) {
    std::string name = provider.ConsumeRandomLengthString(64);
    q[std::move(name)].push_back(provider.ConsumeRandomLengthString(64));
  }
  checkQueryRoundTrip(q);
  return 0;
}
