/*
 * Builds the key of a match by joining its ids and round into one text and hashing that with
 * SHA-256. The same values must give the same bytes, so a change to the field order, the separator
 * or the treatment of absent values changes the keys.
 */
#include "postgres/sign.hpp"

#include <openssl/evp.h>

#include <array>

namespace postgres {
namespace {

SignValue idOrAbsent(std::int64_t id) {
  return id != 0 ? SignValue(id) : SignValue();
}

// With EVP_sha256() OpenSSL looks the implementation up again on every digest, under a lock that
// every thread shares; fetched once, it is kept for the life of the process.
const EVP_MD* sha256() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

// Unlike SQL's concat_ws, an absent value keeps its separator, so each value stays in its
// position.
std::string concatWS(const std::vector<SignValue>& values, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
      out += std::to_string(*n);
    } else if (const auto* s = std::get_if<std::string>(&values[i])) {
      out += *s;
    }
  }
  return out;
}

utils::Result<std::string> sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, sha256(), nullptr) != 1 || size != 32) {
    return utils::Error("error while computing the SHA-256 digest");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0xaf becomes "af".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0f];
  }
  return out;
}

// League 7, teams 3 and 4, no players and round 2 give "7/3/4///2". The league and all four team
// and player pointers must be set, even where the id is 0.
std::string signInput(const match::Match& m) {
  std::vector<SignValue> values;
  values.emplace_back(m.League->Id);
  values.push_back(idOrAbsent(m.TeamHome->Id));
  values.push_back(idOrAbsent(m.TeamAway->Id));
  values.push_back(idOrAbsent(m.PlayerHome->Id));
  values.push_back(idOrAbsent(m.PlayerAway->Id));
  values.push_back(m.Round ? SignValue(*m.Round) : SignValue());
  return concatWS(values, "/");
}

utils::Result<std::string> matchSign(const match::Match& m) {
  return sha256Hex(signInput(m));
}

}  // namespace postgres
