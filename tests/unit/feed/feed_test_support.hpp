#pragma once

#include "feed/feed.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace feedtest {

inline std::string ReadFixture(const std::string& name) {
  const std::string path = std::string(SPORTSCRAPE_FIXTURES) + "/feeds/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The items of a text that must parse; a failure is reported and gives no items.
inline std::vector<feed::Item> ParseOk(const std::string& body) {
  utils::Result<std::vector<feed::Item>> items = feed::Parse(body);
  EXPECT_TRUE(items.ok()) << items.error().message;
  return items.ok() ? std::move(items).value() : std::vector<feed::Item>{};
}

inline std::vector<feed::Item> ParseFixture(const std::string& name) {
  return ParseOk(ReadFixture(name));
}

using Texts = std::vector<std::string>;

// Seconds since the epoch of "2006-01-02T15:04:05Z", read with the C library so that expectations
// stay readable and independent of the parser under test.
inline long long Utc(const char* civil) {
  std::tm tm{};
  if (std::sscanf(civil, "%4d-%2d-%2dT%2d:%2d:%2dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6) {
    ADD_FAILURE() << "bad expectation " << civil;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm));
}

}  // namespace feedtest
