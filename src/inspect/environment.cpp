#include "inspect/commands.hpp"
#include "postgres/store.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace inspect {
namespace {

// The settings beside the port, which the jobs take as empty when they are not set.
constexpr const char* otherDatabaseVariables[] = {"POSTGRES_HOST", "POSTGRES_USERNAME", "POSTGRES_PASSWORD",
                                                  "POSTGRES_DATABASE"};

bool isNameStart(char c) {
  return utils::ascii::IsLetter(c) || c == '_';
}

bool isNameChar(char c) {
  return utils::ascii::IsLetterOrDigit(c) || c == '_';
}

// Characters that sh and systemd both take as themselves outside quotes.
bool isPlainChar(char c) {
  return isNameChar(c) || std::string_view("./:@%+,=-").find(c) != std::string_view::npos;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Inside double quotes sh expands $ and ` and systemd and sh treat \ each their own way; without
// them both read the text between the quotes as it is.
bool readsTheSameInDoubleQuotes(char c) {
  return c != '$' && c != '`' && c != '\\';
}

// The value after "NAME=": quoted and plain parts run together, then at most blanks.
utils::Result<std::string> valueOf(std::string_view text) {
  std::string value;
  std::size_t at = 0;
  while (at < text.size() && !isBlank(text[at])) {
    const char c = text[at];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find(c, at + 1);
      if (close == std::string_view::npos) {
        return utils::Error(
            fmt::format("a {} quote is not closed on its line", c == '\'' ? "single" : "double"));
      }
      const std::string_view part = text.substr(at + 1, close - at - 1);
      if (c == '"') {
        for (char inside : part) {
          if (!readsTheSameInDoubleQuotes(inside)) {
            return utils::Error(
                fmt::format("'{}' between double quotes reads differently for sh and systemd: put the value "
                            "between single quotes",
                            inside));
          }
        }
      }
      value += part;
      at = close + 1;
    } else if (isPlainChar(c)) {
      value += c;
      ++at;
    } else {
      return utils::Error(fmt::format(
          "'{}' outside quotes reads differently for sh and systemd: put the value between single "
          "quotes",
          c));
    }
  }
  for (; at < text.size(); ++at) {
    if (!isBlank(text[at])) {
      return utils::Error("text after the value: put the whole value between single quotes");
    }
  }
  return value;
}

}  // namespace

utils::Result<std::vector<std::pair<std::string, std::string>>> parseEnvironment(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> variables;
  int lineNumber = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lineNumber;
    while (!line.empty() && isBlank(line.front())) {
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && isNameChar(line[nameEnd])) {
      ++nameEnd;
    }
    if (nameEnd == 0 || !isNameStart(line.front()) || nameEnd == line.size() || line[nameEnd] != '=') {
      return utils::Error(fmt::format("line {}: not NAME='value'", lineNumber));
    }
    utils::Result<std::string> value = valueOf(line.substr(nameEnd + 1));
    if (!value) {
      return utils::Error(fmt::format("line {}: {}", lineNumber, value.error().message));
    }
    variables.emplace_back(std::string(line.substr(0, nameEnd)), std::move(*value));
  }
  return variables;
}

utils::Status loadEnvironment(const std::string& path) {
  utils::Result<std::string> text = readInput(path);
  if (!text) {
    return std::move(text).error();
  }
  auto variables = parseEnvironment(*text);
  if (!variables) {
    return utils::Error(
        fmt::format("error while reading environment file {} : {}", path, variables.error().message));
  }
  // As "set -a; . FILE" would: the file's values replace those of the environment.
  for (const auto& [name, value] : *variables) {
    setenv(name.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any thread starts
  }
  return utils::Status();
}

utils::Status openDatabase(const Options& o) {
  if (o.environment) {
    if (utils::Status loaded = loadEnvironment(*o.environment); !loaded) {
      return loaded;
    }
  }
  // The jobs stop at the port's conversion; an operator is told which settings are missing.
  const char* port = std::getenv("POSTGRES_PORT");  // NOLINT(concurrency-mt-unsafe): one thread
  if (port == nullptr || *port == '\0') {
    std::string others;
    for (const char* name : otherDatabaseVariables) {
      const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
      if (value == nullptr) {
        others += others.empty() ? name : std::string(", ") + name;
      }
    }
    return utils::Error(
        fmt::format("POSTGRES_PORT is {}{}: give the database settings in the environment or with "
                    "--environment FILE",
                    port == nullptr ? "not set" : "empty", others.empty() ? "" : " (nor " + others + ")"));
  }
  if (!utils::TryAtoI(port)) {
    return utils::Error(fmt::format("POSTGRES_PORT is not a port number: '{}'", port));
  }
  return postgres::Open();
}

}  // namespace inspect
