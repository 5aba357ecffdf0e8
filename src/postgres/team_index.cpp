#include "postgres/team_index.hpp"

#include "utils/ascii.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

// The server cuts longer identifiers; cut here, the printed name is the one the server keeps.
constexpr std::size_t maxIdentifierBytes = 63;

std::string indexName(std::string_view host) {
  std::string name = "mainapp_team_names_";
  for (const char c : host) {
    const char lower = utils::ascii::Lower(c);
    name += utils::ascii::IsLetterOrDigit(lower) ? lower : '_';
  }
  name += "_idx";
  if (name.size() > maxIdentifierBytes) {
    name.resize(maxIdentifierBytes);
  }
  return name;
}

// Doubles each single quote inside the literal: o'x becomes 'o''x'.
std::string quoteLiteral(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

}  // namespace

std::string TeamLookupIndexStatement(std::string_view host) {
  return fmt::format("CREATE INDEX CONCURRENTLY IF NOT EXISTS {} ON mainapp_team ((names->>{}));",
                     indexName(host), quoteLiteral(host));
}

}  // namespace postgres
