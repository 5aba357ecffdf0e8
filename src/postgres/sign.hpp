#pragma once

#include "match/records.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace postgres {

// A value of the sign input: absent, an integer or a text.
using SignValue = std::variant<std::monostate, std::int64_t, std::string>;

// The values as texts (absent as empty, integers in decimal) joined by separator.
std::string concatWS(const std::vector<SignValue>& values, std::string_view separator);

// SHA-256 of the bytes in 64 lower-case hexadecimal digits; fails only when OpenSSL does.
utils::Result<std::string> sha256Hex(std::string_view bytes);

// League, home and away team, home and away player (ids of 0 absent) and round, joined by "/".
std::string signInput(const match::Match& m);

// The key of a match in mainapp_match_sign_key: sha256Hex of signInput.
utils::Result<std::string> matchSign(const match::Match& m);

}  // namespace postgres
