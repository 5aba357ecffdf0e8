#pragma once

#include "support/services.hpp"

#include <filesystem>
#include <string>

// The deployment files of contrib/ as the tests of this folder read them.
namespace contribtest {

inline const std::filesystem::path contrib =
    std::filesystem::path(SPORTSCRAPE_FIXTURES).parent_path().parent_path() / "contrib";

// The text with every `from` replaced by `to`, as the tests put their own paths into a file.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace contribtest
