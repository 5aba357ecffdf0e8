#include "http/content_coding.hpp"

#include "utils/ascii.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <string>

namespace http {
namespace {

// The optional white space around the elements of an HTTP list.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// "deflate" means the zlib format, yet many servers send a bare deflate stream: a zlib stream
// starts with compression method 8, a window of at most 32 KiB, and a first pair of bytes that
// is a multiple of 31.
bool startsZlibStream(unsigned char b0, unsigned char b1) {
  return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
}

constexpr std::size_t outputChunk = 16 * 1024;

}  // namespace

utils::Result<std::vector<Coding>> codingsToUndo(std::string_view contentEncoding) {
  std::vector<Coding> codings;
  for (;;) {
    const std::size_t comma = contentEncoding.find(',');
    const std::string_view item = trimmed(contentEncoding.substr(0, comma));
    if (utils::ascii::EqualsIgnoringCase(item, "gzip") || utils::ascii::EqualsIgnoringCase(item, "x-gzip")) {
      codings.push_back(Coding::gzip);
    } else if (utils::ascii::EqualsIgnoringCase(item, "deflate")) {
      codings.push_back(Coding::deflate);
    } else if (!item.empty() && !utils::ascii::EqualsIgnoringCase(item, "identity")) {
      return std::vector<Coding>();
    }
    if (comma == std::string_view::npos) {
      break;
    }
    contentEncoding.remove_prefix(comma + 1);
  }
  if (codings.size() > maxCodings) {
    return utils::Error(
        fmt::format("response body has {} content codings, more than {}", codings.size(), maxCodings));
  }
  return codings;
}

struct BodyDecoder::Layer {
  enum class State {
    start,      // waiting for the first two bytes of a stream, or of a further gzip member
    inflating,  // inside a stream
    ended,      // the last stream has ended: what follows is ignored
  };

  explicit Layer(Coding c) : coding(c), output(outputChunk, '\0') {}
  ~Layer() {
    if (initialised) {
      inflateEnd(&zs);
    }
  }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  const char* Name() const { return coding == Coding::gzip ? "gzip" : "deflate"; }

  // Sets the decoder up for the stream whose first bytes are b0 and b1.
  utils::Status Begin(unsigned char b0, unsigned char b1) {
    int windowBits = 0;
    if (coding == Coding::gzip) {
      if (members > 0 && !(b0 == 0x1F && b1 == 0x8B)) {
        state = State::ended;
        return {};
      }
      windowBits = 15 + 16;  // the gzip wrapper, not zlib's
    } else {
      windowBits = startsZlibStream(b0, b1) ? 15 : -15;  // negative: no wrapper at all
    }
    const int rc = initialised ? inflateReset2(&zs, windowBits) : inflateInit2(&zs, windowBits);
    if (rc != Z_OK) {
      return utils::Error(fmt::format("cannot start the {} decoder", Name()));
    }
    initialised = true;
    state = State::inflating;
    return {};
  }

  Coding coding;
  State state = State::start;
  std::string start;  // the first byte of a stream, while the second has not come
  int members = 0;    // streams that have ended
  z_stream zs{};      // zlib keeps a pointer to it: a layer never moves
  bool initialised = false;
  std::string output;
};

BodyDecoder::BodyDecoder(const std::vector<Coding>& codings) {
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    layers_.push_back(std::make_unique<Layer>(*it));
  }
}

BodyDecoder::~BodyDecoder() = default;

utils::Status BodyDecoder::Write(std::string_view piece, const Sink& sink) {
  return WriteTo(0, piece, sink);
}

utils::Status BodyDecoder::WriteTo(std::size_t index, std::string_view piece, const Sink& sink) {
  if (index == layers_.size()) {
    return sink(piece) ? utils::Status() : utils::Status(utils::Error(""));
  }
  Layer& l = *layers_[index];
  std::string joined;  // a first byte kept from the previous piece, then this piece
  while (!piece.empty() && l.state != Layer::State::ended) {
    if (l.state == Layer::State::start) {
      if (l.start.size() + piece.size() < 2) {
        l.start.append(piece);
        return {};
      }
      if (!l.start.empty()) {
        joined = l.start;
        joined.append(piece);
        l.start.clear();
        piece = joined;
      }
      utils::Status begun =
          l.Begin(static_cast<unsigned char>(piece[0]), static_cast<unsigned char>(piece[1]));
      if (!begun) {
        return begun;
      }
      continue;
    }
    l.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    l.zs.avail_in = static_cast<uInt>(piece.size());
    for (;;) {
      l.zs.next_out = reinterpret_cast<Bytef*>(l.output.data());
      l.zs.avail_out = static_cast<uInt>(l.output.size());
      const int rc = inflate(&l.zs, Z_NO_FLUSH);
      const std::size_t produced = l.output.size() - l.zs.avail_out;
      if (produced > 0) {
        utils::Status passed = WriteTo(index + 1, std::string_view(l.output.data(), produced), sink);
        if (!passed) {
          return passed;
        }
      }
      if (rc == Z_STREAM_END) {
        ++l.members;
        l.state = l.coding == Coding::gzip ? Layer::State::start : Layer::State::ended;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return utils::Error(fmt::format("cannot decode the {} body: {}", l.Name(),
                                        l.zs.msg != nullptr ? l.zs.msg : "invalid data"));
      }
      if (l.zs.avail_out != 0) {
        return {};  // zlib took the whole piece and gave out all it had
      }
    }
    piece.remove_prefix(piece.size() - l.zs.avail_in);
  }
  return {};
}

}  // namespace http
