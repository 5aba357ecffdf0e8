#pragma once

#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

using OptionalString = std::optional<std::string>;
using OptionalInt = std::optional<std::int64_t>;
using OptionalList = std::optional<std::vector<std::string>>;

// The clean name of a display text: one character of a-z, 0-9 or "-" for each code point
// (an invalid UTF-8 byte counts as one code point).
std::string Sanitize(std::string_view s);

// Lower-cases and trims a French date text and puts the English names in place of the first
// French month name and the first French weekday name found in it.
std::string EnglishDateString(std::string_view s);

// Leading and trailing Unicode white space removed; inner white space stays.
std::string Trim(std::string_view s);
std::string_view TrimView(std::string_view s);

// Absent for the empty text, otherwise the text trimmed.
OptionalString StringPointer(std::string_view s);
// Absent for 0, otherwise the value.
OptionalInt IntPointer(std::int64_t i);

bool ArrayPointerContains(const OptionalList& arr, std::string_view val);
// A new list: the elements of a (when present) followed by v trimmed.
std::vector<std::string> ArrayPointerAppend(const OptionalList& a, std::string_view v);
// The same, taking over the elements of a instead of copying them, so that a list built up one
// element at a time (list = ArrayPointerAppend(std::move(list), v)) costs linear time.
std::vector<std::string> ArrayPointerAppend(OptionalList&& a, std::string_view v);
std::string ArrayPointerJoin(const OptionalList& a, std::string_view sep);

// Unicode simple lower-casing and upper-casing of UTF-8 text; invalid bytes pass unchanged.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// The first n code points of s (all of it when it has fewer); invalid bytes count as one each.
std::string FirstCodePoints(std::string_view s, std::size_t n);
// The code points of s, counted as FirstCodePoints counts them.
std::size_t CodePointCount(std::string_view s);

// Valid UTF-8 without NUL: each invalid byte becomes U+FFFD, NUL bytes are removed.
std::string RepairUtf8(std::string_view s);

// The parts of s between the separators, empty ones included: "a//b" gives "a", "", "b", and a
// text without the separator gives itself. The parts point into s.
std::vector<std::string_view> SplitAt(std::string_view s, char sep);

// "[a b c]": the list form of texts in messages.
std::string ListForm(const std::vector<std::string>& items);

// Base-10 signed 64-bit conversion of an optional sign and one or more digits, nothing else;
// fails with "error while converting '...' to int : invalid syntax" or "... : value out of range".
Result<std::int64_t> TryAtoI(std::string_view s);

}  // namespace utils
