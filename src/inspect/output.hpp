#pragma once

#include "utils/datetime.hpp"
#include "utils/text.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The two forms of every report: aligned text for people, JSON for scripts.
namespace inspect {

// Keys stay in the order they were written, so the JSON reads like the table.
using Json = nlohmann::ordered_json;

// Rows of cells under a line of headers; every row has one cell per header.
struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

// Longer cells of a table are cut, with "…" at the end; the JSON form keeps every byte.
inline constexpr std::size_t maxCellWidth = 160;

// A title line, then the table with its columns padded to their widest cell (counted in
// characters), or "(none)" when it has no rows. Texts from pages and feeds stand on one line:
// control characters are escaped.
void printTable(std::ostream& out, const std::string& title, const Table& table);

// A title line, then one "name: value" line per field with the values aligned; a value is never
// cut.
void printFields(std::ostream& out, const std::string& title,
                 const std::vector<std::pair<std::string, std::string>>& fields);

// A value of a report as a cell: "-" for null, texts as they are, numbers in decimal, the
// elements of an array separated by " | ".
std::string cellText(const Json& value);

Json jsonOrNull(const utils::OptionalString& text);
Json jsonOrNull(const utils::OptionalInt& number);
Json jsonOrNull(const utils::OptionalList& list);

// "2019-10-12T20:45:00+02:00": the wall time at the instant's own offset, with the microseconds
// that the database keeps when there are any ("2019-10-12T20:45:00.250000+02:00").
std::string isoTime(const utils::DateTime& t);
// "2019-10-12T18:45:00Z".
std::string isoUtc(const utils::DateTime& t);

}  // namespace inspect
