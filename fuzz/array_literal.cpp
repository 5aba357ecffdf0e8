// PostgreSQL array literals: the lists the store sends must read back exactly, and any text the
// server might send must be read or refused without harm.
#include "postgres/array_literal.hpp"

#include "fuzz_support.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arbitrary text as the server's answer.
  auto read = postgres::parseArrayLiteral(fuzz::Bytes(data, size));
  if (read) {
    // What was read, written again without its NULL elements, reads back the same.
    std::vector<std::string> present;
    for (const std::optional<std::string>& element : *read) {
      if (element) {
        present.push_back(*element);
      }
    }
    auto again = postgres::parseArrayLiteral(postgres::arrayLiteral(present));
    fuzz::Check(again.ok(), "a written literal reads back");
    fuzz::Check(again->size() == present.size(), "a written literal keeps its element count");
    for (std::size_t i = 0; i < present.size(); ++i) {
      fuzz::Check((*again)[i] == present[i], "a written literal keeps its elements");
    }
  }

  // A list made of the input, written and read back.
  FuzzedDataProvider provider(data, size);
  std::vector<std::string> list;
  while (provider.remaining_bytes() > 0 && list.size() < 256) {
    list.push_back(provider.ConsumeRandomLengthString(256));
  }
  const std::string literal = postgres::arrayLiteral(list);
  auto decoded = postgres::parseArrayLiteral(literal);
  fuzz::Check(decoded.ok(), "the literal of a list reads back");
  fuzz::Check(decoded->size() == list.size(), "the literal of a list keeps its element count");
  for (std::size_t i = 0; i < list.size(); ++i) {
    fuzz::Check((*decoded)[i].has_value() && *(*decoded)[i] == list[i],
                "the literal of a list keeps its elements");
  }
  return 0;
}
