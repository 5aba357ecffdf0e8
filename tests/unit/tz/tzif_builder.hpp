/*
 * Writes TZif data in memory from four public lists, so that tests can make both good and broken
 * files. V1 is a single block with 32-bit times; V2 repeats the data with 64-bit times and adds
 * the footer between two line feeds. Nothing is checked, so lists that do not fit together are
 * written as they stand.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// TZif data for tests, written field by field.
namespace tzif {

// A small TZif file written by hand: big-endian counts, transitions, types, abbreviations.
class Builder {
 public:
  struct Type {
    std::int32_t offset;
    bool isDst;
    // Byte offset into abbreviations, where each name ends with a NUL.
    std::uint8_t abbreviationIndex;
  };

  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> indices;
  std::vector<Type> types;
  std::string abbreviations;

  std::string V1() const { return Block('\0', 4); }
  std::string V2(const std::string& footer) const {
    return Block('2', 4) + Block('2', 8) + "\n" + footer + "\n";
  }

 private:
  // Only the low bytes are kept, so a time too large for the 32-bit block is cut silently: -(1 <<
  // 40) becomes 0 there.
  static void Put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
  }

  std::string Block(char version, int timeSize) const {
    std::string out = "TZif";
    out += version;
    out += std::string(15, '\0');
    // The three zeros say that there are no UT or standard-time indicators and no leap seconds, so
    // the data has no sections for them.
    for (std::size_t count :
         {std::size_t{0}, std::size_t{0}, std::size_t{0}, times.size(), types.size(), abbreviations.size()}) {
      Put(out, count, 4);
    }
    for (std::int64_t t : times) {
      Put(out, static_cast<std::uint64_t>(t), timeSize);
    }
    for (std::uint8_t i : indices) {
      out += static_cast<char>(i);
    }
    for (const Type& t : types) {
      Put(out, static_cast<std::uint32_t>(t.offset), 4);
      out += static_cast<char>(t.isDst);
      out += static_cast<char>(t.abbreviationIndex);
    }
    return out + abbreviations;
  }
};

}  // namespace tzif
