#pragma once

#include "utils/result.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The content codings of a response body that the client undoes itself: gzip (and its old name
// x-gzip) and deflate. A body whose Content-Encoding names anything else is read as it came, as
// browsers do with the values that misconfigured servers send ("utf-8", "text/html", "none").
namespace http {

enum class Coding { gzip, deflate };

// A body coded more times than this is refused: each layer holds a decoder of its own.
inline constexpr std::size_t maxCodings = 5;

// The codings to undo for this Content-Encoding value, in the order the server applied them:
// empty for no value, "identity", or a value that names a coding this client does not know
// (then none of its codings can be undone). More than maxCodings known codings is an error.
utils::Result<std::vector<Coding>> codingsToUndo(std::string_view contentEncoding);

// Undoes the codings of one body as its pieces arrive, handing the decoded bytes to a sink.
// A stream that ends early is taken as far as it goes; bytes after the end of a deflate stream,
// or after a gzip member that no other member follows, are ignored.
class BodyDecoder {
 public:
  // Takes the decoded bytes in order; false stops the decoding.
  using Sink = std::function<bool(std::string_view)>;

  explicit BodyDecoder(const std::vector<Coding>& codings);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Decodes the next piece of the body. Fails with the decoder's message on data that is not of
  // its coding, and with an empty message when the sink stopped it.
  utils::Status Write(std::string_view piece, const Sink& sink);

 private:
  struct Layer;
  utils::Status WriteTo(std::size_t layer, std::string_view piece, const Sink& sink);
  std::vector<std::unique_ptr<Layer>> layers_;  // the last coding applied comes first
};

}  // namespace http
