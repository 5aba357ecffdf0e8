/*
 * Turns report values into text for a terminal: aligned tables, name and value lists, cells made
 * from JSON values, and ISO times. Alignment rests on counting code points rather than bytes, and
 * the cut of long cells uses the same count. Row cells are escaped to one line before they are
 * measured, so the escapes count towards the column width. Both time forms share one formatter and
 * differ in the offset they give it.
 */
#include "inspect/output.hpp"

#include "log/logger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace inspect {
namespace {

// Characters of UTF-8 text, as the cut counts them.
std::size_t width(const std::string& text) {
  return utils::CodePointCount(text);
}

std::string fitted(const std::string& text) {
  // Escaping comes first because it can lengthen the text: a cell cut before it could end up wider
  // than the limit.
  std::string line = logging::OneLine(text);
  if (width(line) <= maxCellWidth) {
    return line;
  }
  // One place is kept for the ellipsis, which is three bytes but one character: a line of 200
  // characters becomes 159 plus the ellipsis, 160 in all.
  return utils::FirstCodePoints(line, maxCellWidth - 1) + "\xE2\x80\xA6";
}

void pad(std::ostream& out, const std::string& cell, std::size_t to) {
  out << cell;
  // The blanks are counted by hand because std::setw would count bytes and fall short on non-ASCII
  // text. A cell as wide as the column gets none.
  for (std::size_t w = width(cell); w < to; ++w) {
    out << ' ';
  }
}

std::string offsetText(std::int32_t offsetSeconds) {
  // The sign is written separately, so the division works on the magnitude: -5400 gives 1 hour and
  // 1800 / 60 = 30 minutes, "-01:30".
  const std::int32_t magnitude = std::abs(offsetSeconds);
  return fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

// With the microseconds that the database keeps of the instant, when there are any.
std::string wallTime(const utils::DateTime& t, std::int32_t offsetSeconds) {
  const utils::CivilTime c = utils::ToCivil(t.unixSeconds, offsetSeconds);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  // Integer division drops what is below a microsecond: 250000000 ns gives ".250000", while 999 ns
  // gives no fraction.
  if (const std::int32_t micros = t.nanoseconds / 1000; micros != 0) {
    out += fmt::format(".{:06}", micros);
  }
  return out;
}

}  // namespace

void printTable(std::ostream& out, const std::string& title, const Table& table) {
  out << title << '\n';
  if (table.rows.empty()) {
    out << "  (none)\n";
    return;
  }
  std::vector<std::vector<std::string>> lines;
  // The headers go in as the first line, so a column is at least as wide as its header and one
  // loop prints both.
  lines.push_back(table.headers);
  for (const std::vector<std::string>& row : table.rows) {
    std::vector<std::string> cells;
    for (const std::string& cell : row) {
      cells.push_back(fitted(cell));
    }
    lines.push_back(std::move(cells));
  }
  std::vector<std::size_t> widths(table.headers.size(), 0);
  for (const std::vector<std::string>& line : lines) {
    for (std::size_t c = 0; c < line.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], width(line[c]));
    }
  }
  for (const std::vector<std::string>& line : lines) {
    out << "  ";
    for (std::size_t c = 0; c < line.size(); ++c) {
      // The last column is not padded, so that no line ends in blanks.
      if (c + 1 == line.size()) {
        out << line[c];
      } else {
        pad(out, line[c], widths[c]);
        out << "  ";
      }
    }
    out << '\n';
  }
}

void printFields(std::ostream& out, const std::string& title,
                 const std::vector<std::pair<std::string, std::string>>& fields) {
  out << title << '\n';
  std::size_t nameWidth = 0;
  for (const auto& field : fields) {
    nameWidth = std::max(nameWidth, width(field.first));
  }
  for (const auto& [name, value] : fields) {
    out << "  ";
    // The colon is padded as part of the name, hence the extra place: beside "version", "proxy:"
    // gets two blanks.
    pad(out, name + ":", nameWidth + 1);
    out << ' ' << logging::OneLine(value) << '\n';
  }
}

std::string cellText(const Json& value) {
  if (value.is_null()) {
    return "-";
  }
  if (value.is_string()) {
    return value.get<std::string>();
  }
  if (value.is_array()) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Elements go through the same rules, so [1, null, "a"] reads "1 | - | a". An empty array
      // gives an empty cell, not "-".
      out += (i == 0 ? "" : " | ") + cellText(value[i]);
    }
    return out;
  }
  // Without the replace handler, dump throws on text that is not valid UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json jsonOrNull(const utils::OptionalString& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json jsonOrNull(const utils::OptionalInt& number) {
  return number ? Json(*number) : Json(nullptr);
}

Json jsonOrNull(const utils::OptionalList& list) {
  return list ? Json(*list) : Json(nullptr);
}

std::string isoTime(const utils::DateTime& t) {
  return wallTime(t, t.offsetSeconds) + offsetText(t.offsetSeconds);
}

std::string isoUtc(const utils::DateTime& t) {
  return wallTime(t, 0) + "Z";
}

}  // namespace inspect
