/*
 * Reads HTTP requests from the front of a byte buffer and builds the responses, compressing bodies
 * with zlib where asked. ParseRequest keeps nothing between calls: it starts again from the first
 * byte each time, so a caller that gets incomplete calls again with the longer buffer, and after
 * complete drops the consumed bytes to reach the next request. RenderResponse then takes the
 * parsed request, whose method and Accept-Encoding header shape the answer. An uncompressed body
 * is returned only as a size, so a large page is not copied.
 */
#include "support/fake_web_http.hpp"

#include "utils/ascii.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace support::internal {
namespace {

constexpr std::size_t maxHeaderBytes = 64 * 1024;

bool containsIgnoreCase(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return utils::ascii::Lower(a) == utils::ascii::Lower(b); });
  return it != haystack.end();
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  // Header lines are split at CR LF, so a doubled CR leaves one at the end of the value; it goes
  // here too.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A method is upper-case letters followed by a blank; anything else cannot be HTTP.
bool canStartRequest(std::string_view buffer) {
  for (std::size_t i = 0; i < buffer.size() && i < 17; ++i) {
    char c = buffer[i];
    if (c == ' ') {
      return i > 0;
    }
    if (c < 'A' || c > 'Z') {
      return false;
    }
  }
  // No blank so far: an empty buffer or "GE" may still grow into a method, while 17 letters are
  // refused, so a method has at most 16.
  return buffer.size() < 17;
}

}  // namespace

ParseState ParseRequest(std::string_view buffer, ParsedRequest* out) {
  if (!canStartRequest(buffer)) {
    return ParseState::bad;
  }
  std::size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // Without this limit a client that never sends the blank line would stay incomplete for good.
    // 65536 bytes are still incomplete, 65537 are bad.
    return buffer.size() > maxHeaderBytes ? ParseState::bad : ParseState::incomplete;
  }
  std::string_view head = buffer.substr(0, end);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  // Exactly two blanks are allowed. In "GET / HTTP/1.1" they are at 3 and 5, so the target is the
  // one character at 4 and the version starts at 6.
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
    return ParseState::bad;
  }
  std::string_view version = requestLine.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return ParseState::bad;
  }
  RecordedRequest& req = out->request;
  // Clears what an earlier parse left in out, since headers are appended below. The request is
  // filled before the outcome is known, so it counts only when the result is complete.
  req = RecordedRequest{};
  req.method = std::string(requestLine.substr(0, sp1));
  req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  // The version sets the default, 1.1 staying open and 1.0 closing; a Connection header can
  // override it.
  bool keepAlive = version == "HTTP/1.1";
  std::size_t bodyLength = 0;
  // The head ends before the blank line, so its last line has no CR LF; a request without headers
  // skips the loop.
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    std::string_view line =
        head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? head.size() : next + 2;
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
      return ParseState::bad;
    }
    std::string_view name = line.substr(0, colon);
    // Refuses a blank before the colon, as in "Host : x", and a folded line that starts with one.
    if (name.find_first_of(" \t") != std::string_view::npos) {
      return ParseState::bad;
    }
    std::string_view value = trimBlanks(line.substr(colon + 1));
    req.headers.emplace_back(std::string(name), std::string(value));
    if (utils::ascii::EqualsIgnoringCase(name, "Connection")) {
      if (containsIgnoreCase(value, "close")) {
        keepAlive = false;
      } else if (containsIgnoreCase(value, "keep-alive")) {
        keepAlive = true;
      }
    } else if (utils::ascii::EqualsIgnoringCase(name, "Content-Length")) {
      try {
        bodyLength = std::stoul(std::string(value));
      } catch (const std::exception&) {
        return ParseState::bad;
      }
    } else if (utils::ascii::EqualsIgnoringCase(name, "Transfer-Encoding")) {
      return ParseState::bad;  // no fixture site takes uploads
    }
  }
  if (auto host = req.Header("Host")) {
    req.host = *host;
  }
  // The 4 is the blank line's CR LF CR LF. With end at 40 and a 5-byte body the total is 49: 48
  // bytes are incomplete, and anything past 49 belongs to the next request. The body is counted
  // but not stored.
  std::size_t total = end + 4 + bodyLength;
  if (buffer.size() < total) {
    return ParseState::incomplete;
  }
  out->consumed = total;
  out->keepAlive = keepAlive;
  return ParseState::complete;
}

namespace {

std::string compress(std::string_view data, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take all
  // the input.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Comes before the check of rc, so that zlib's state is freed even when this throws.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("deflate did not finish");
  }
  return out;
}

}  // namespace

std::string Gzip(std::string_view data) {
  // 16 added to the window bits asks zlib for the gzip wrapper instead of the zlib one.
  return compress(data, 15 + 16);
}

std::string Deflate(std::string_view data, DeflateForm form) {
  // Negative window bits ask for no wrapper at all.
  return compress(data, form == DeflateForm::zlib ? 15 : -15);
}

HttpResponse NotFound() {
  HttpResponse r;
  r.status = 404;
  r.reason = "Not Found";
  r.body =
      "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not "
      "Found</h1></body></html>\n";
  return r;
}

HttpResponse Unauthorized() {
  HttpResponse r;
  r.status = 401;
  r.reason = "Unauthorized";
  // The challenge tells the client which scheme to answer with.
  r.headers = {{"WWW-Authenticate", "Basic realm=\"fixture\""}};
  r.body = "<!DOCTYPE html>\n<html><body><h1>Unauthorized</h1></body></html>\n";
  return r;
}

RenderedResponse RenderResponse(const HttpResponse& response, const RecordedRequest& request,
                                bool closeConnection) {
  RenderedResponse rendered;
  // The route's body unless it must be compressed here: benchmark pages are large.
  std::string_view body = response.body;
  bool compressed = response.precompressedGzip;
  if (response.gzip && !compressed) {
    auto accept = request.Header("Accept-Encoding");
    if (accept && containsIgnoreCase(*accept, "gzip")) {
      rendered.ownBody = Gzip(body);
      rendered.bodyIsOwn = true;
      // This view points into ownBody, so ownBody must not change until the last use of body.
      body = rendered.ownBody;
      compressed = true;
    }
  }
  std::string& out = rendered.head;
  out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  bool hasType = false;
  for (const auto& [name, value] : response.headers) {
    if (utils::ascii::EqualsIgnoringCase(name, "Content-Length")) {
      continue;  // always the length of what is sent
    }
    // The gzip line is added below, and the route's own would make it a second one. An
    // uncompressed body keeps the route's header.
    if (compressed && utils::ascii::EqualsIgnoringCase(name, "Content-Encoding")) {
      continue;
    }
    hasType = hasType || utils::ascii::EqualsIgnoringCase(name, "Content-Type");
    out += name + ": " + value + "\r\n";
  }
  if (!hasType) {
    out += "Content-Type: text/html; charset=utf-8\r\n";
  }
  if (compressed) {
    out += "Content-Encoding: gzip\r\n";
  }
  // Counts the full body, before any cut: with closeMidBody a 1001-byte body is announced as 1001
  // and sent as 500, so the client can tell that it is short. HEAD also gets the full length.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (closeConnection) {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  // For status 200 the final head shrinks to "HTTP/1.1 2": the first blank is at 8, and 10
  // characters are kept.
  if (response.closeMidHead) {
    // curl takes a final head that ends early for a whole one, so the cut comes after an interim
    // answer, inside the status line of the final one.
    out = "HTTP/1.1 100 Continue\r\n\r\n" + out.substr(0, out.find(' ') + 2);
    rendered.bodySize = 0;
  } else if (request.method == "HEAD") {
    rendered.bodySize = 0;
  } else {
    rendered.bodySize = response.closeMidBody ? body.size() / 2 : body.size();
  }
  // ownBody is sent whole, so it is cut to bodySize here, down to nothing after HEAD.
  if (rendered.bodyIsOwn) {
    rendered.ownBody.resize(rendered.bodySize);
  }
  return rendered;
}

}  // namespace support::internal
