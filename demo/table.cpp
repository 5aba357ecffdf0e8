#include "table.hpp"

#include <algorithm>
#include <utility>

namespace demo {
namespace {

// Length of the UTF-8 sequence that starts with lead, or 1 for a byte that starts none, so that
// bad text is still cut at a byte boundary and never loops.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (at + length > text.size()) {
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
      return 1;
    }
  }
  return length;
}

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t count = CharacterCount(text);
  return count >= width ? text : text + std::string(width - count, ' ');
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += sequenceLength(text, at)) {
    ++count;
  }
  return count;
}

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
  std::size_t end = 0;
  for (std::size_t kept = 0; kept + 1 < width; ++kept) {
    end += sequenceLength(line, end);
  }
  return line.substr(0, end) + "…";
}

Table::Table(std::vector<Column> columnList) : columns_(std::move(columnList)) {}

void Table::Add(std::vector<std::string> cells) {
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
