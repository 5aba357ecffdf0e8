/*
 * Splits log text into lines and cuts the timestamp off each, failing the test but carrying on
 * when one is missing.
 */
#include "support/log_messages.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace support {

std::vector<std::string> LogMessages(const std::string& err) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_search(line, prefix)) << "line without date prefix: " << line;
    // The prefix takes 10 + 1 + 8 + 1 = 20 characters; a shorter line is kept whole.
    out.push_back(line.size() >= 20 ? line.substr(20) : line);
  }
  return out;
}

}  // namespace support
