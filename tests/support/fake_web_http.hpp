#pragma once

#include "support/services.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The HTTP/1.1 pieces of the fixture sites: reading requests out of a connection's buffer and
// writing canned responses.
namespace support::internal {

enum class ParseState { incomplete, complete, bad };

struct ParsedRequest {
  RecordedRequest request;
  std::size_t consumed = 0;  // bytes of the buffer that the request took, body included
  bool keepAlive = true;
};

// Reads the first request of buffer. Incomplete until the blank line after the headers (and a
// Content-Length body) has arrived; bad as soon as the bytes cannot start an HTTP request, so
// that a TLS handshake is told apart at its first byte.
ParseState ParseRequest(std::string_view buffer, ParsedRequest* out);

// The bytes on the wire for response to request, as the head and the body that follows it:
// Content-Type text/html unless set, the body gzip-compressed when the response allows it and the
// request accepts it (a precompressed body goes as it is, always marked gzip), Content-Length
// always. With closeMidBody only the first half of the body follows the head; after HEAD none.
struct RenderedResponse {
  std::string head;          // the status line and the headers, up to the blank line
  bool bodyIsOwn = false;    // the body was made for this request (compressed here): ownBody
  std::string ownBody;       // when bodyIsOwn, the bytes to send after the head
  std::size_t bodySize = 0;  // otherwise the first bodySize bytes of the route's body follow
};
RenderedResponse RenderResponse(const HttpResponse& response, const RecordedRequest& request,
                                bool closeConnection);

// The answer for a route that nobody served.
HttpResponse NotFound();
// The answer for a route that asks for credentials that the request did not bring.
HttpResponse Unauthorized();

std::string Gzip(std::string_view data);
// Deflate data in the zlib format, or as a bare deflate stream, which many servers send for
// "deflate" instead.
enum class DeflateForm { zlib, bare };
std::string Deflate(std::string_view data, DeflateForm form);

}  // namespace support::internal
