// The HTTP client's own decoding of a body by its Content-Encoding. The first byte of an input
// picks the codings (two bits each: none, gzip, deflate), the second the size of the pieces in
// which the rest arrives.
#include "http/content_coding.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t cap = std::size_t{1} << 20;  // what the sink takes before it refuses

struct Outcome {
  std::string decoded;
  bool ok = true;
  std::string message;
};

Outcome decode(const std::vector<http::Coding>& codings, std::string_view body, std::size_t step) {
  Outcome out;
  http::BodyDecoder decoder(codings);
  bool refused = false;
  const auto keep = [&](std::string_view piece) {
    fuzz::Check(!refused, "nothing reaches the sink after it refused");
    if (piece.size() > cap - out.decoded.size()) {
      refused = true;
      return false;
    }
    out.decoded.append(piece);
    return true;
  };
  for (std::size_t at = 0; at < body.size(); at += step) {
    utils::Status s = decoder.Write(body.substr(at, step), keep);
    if (!s) {
      out.ok = false;
      out.message = s.error().message;
      fuzz::Check(out.message.empty() == refused, "an empty message means the sink refused, and only that");
      return out;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::vector<http::Coding> codings;
  for (int layer = 0; layer < 4; ++layer) {
    const unsigned pick = (data[0] >> (2 * layer)) & 3U;
    if (pick == 1) {
      codings.push_back(http::Coding::gzip);
    } else if (pick == 2) {
      codings.push_back(http::Coding::deflate);
    }
  }
  const std::size_t step = std::size_t{data[1]} + 1;
  const std::string_view body = fuzz::Bytes(data + 2, size - 2);

  const Outcome whole = decode(codings, body, body.size() + 1);
  const Outcome pieces = decode(codings, body, step);
  fuzz::Check(whole.ok == pieces.ok && whole.message == pieces.message,
              "the pieces a body arrives in change neither success nor the message");
  if (whole.ok) {
    fuzz::Check(whole.decoded == pieces.decoded,
                "the pieces a body arrives in do not change what it decodes to");
  }
  if (codings.empty() && body.size() <= cap) {
    fuzz::Check(whole.ok && whole.decoded == body, "a body without codings comes out as it went in");
  }
  return 0;
}
