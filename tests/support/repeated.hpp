#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// The piece written `times` times over, for the inputs that are built up to or past a cap.
inline std::string Repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

}  // namespace support
