/*
 * Lays out rows of text as aligned columns. Add stores the cells unshortened; Render measures each
 * column, then fits and pads the cells. Widths count code points rather than bytes, so an accented
 * UTF-8 letter does not shift the columns after it.
 */
#include "table.hpp"

#include "utils/text.hpp"

#include <algorithm>
#include <utility>

namespace demo {
namespace {

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t count = CharacterCount(text);
  return count >= width ? text : text + std::string(width - count, ' ');
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  return utils::CodePointCount(text);
}

// Line breaks and tabs become blanks first, keeping a cell on one line. The ellipsis takes one
// place: "Marseille" at width 5 gives "Mars…". Width 0 returns early because width - 1 would wrap
// around.
std::string Fit(std::string_view text, std::size_t width) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  if (CharacterCount(line) <= width) {
    return line;
  }
  if (width == 0) {
    return {};
  }
  return utils::FirstCodePoints(line, width - 1) + "…";
}

Table::Table(std::vector<Column> columnList) : columns_(std::move(columnList)) {}

void Table::Add(std::vector<std::string> cells) {
  // Missing cells become empty and surplus ones are dropped, so Render can index every column.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

std::string Table::Render() const {
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::size_t width = CharacterCount(columns_[c].title);
    for (const auto& row : rows_) {
      width = std::max(width, CharacterCount(Fit(row[c], columns_[c].maxWidth)));
    }
    // A title longer than maxWidth widens its column instead of being cut.
    widths.push_back(std::min(width, std::max(columns_[c].maxWidth, CharacterCount(columns_[c].title))));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string cell = Fit(cells[c], widths[c]);
      // The last column is not padded, so that lines carry no trailing blanks.
      out += c + 1 < columns_.size() ? padded(cell, widths[c]) + "  " : cell;
    }
    while (!out.empty() && out.back() == ' ') {
      out.pop_back();
    }
    return out + "\n";
  };
  std::vector<std::string> titles;
  std::vector<std::string> rule;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    titles.push_back(columns_[c].title);
    rule.emplace_back(widths[c], '-');
  }
  std::string out = line(titles) + line(rule);
  for (const auto& row : rows_) {
    out += line(row);
  }
  return out;
}

}  // namespace demo
