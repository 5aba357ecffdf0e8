#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Plain-text tables for the demo's summaries of what the jobs stored.
namespace demo {

struct Column {
  std::string title;
  std::size_t maxWidth;  // in characters; longer cells are cut and end with "…"
};

// Counts the characters of UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t CharacterCount(std::string_view text);

// The text on one line (line breaks and tabs become blanks), cut to at most width characters,
// the last of them "…" when something was cut.
std::string Fit(std::string_view text, std::size_t width);

class Table {
 public:
  explicit Table(std::vector<Column> columns);

  // Missing cells at the end of a row are left blank, extra cells are dropped.
  void Add(std::vector<std::string> cells);
  std::size_t Size() const { return rows_.size(); }

  // The title line, a rule, then one line per row; each column as wide as its widest cell,
  // within its maximum.
  std::string Render() const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace demo
