#pragma once

#include "utils/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace postgres {

// A one-dimensional text-array literal with every element in double quotes, so that no element
// can be read back as NULL or split: {"a","b \"c\""}.
std::string arrayLiteral(const std::vector<std::string>& elements);

// The elements of a one-dimensional array literal as the server writes it (quoted or unquoted
// elements, backslash escapes, an optional "[l:u]=" bounds prefix); an unquoted NULL gives an
// absent element. Fails on malformed text and on nested arrays.
utils::Result<std::vector<std::optional<std::string>>> parseArrayLiteral(std::string_view text);

}  // namespace postgres
