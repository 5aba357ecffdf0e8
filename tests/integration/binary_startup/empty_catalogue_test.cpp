// Both jobs on a database whose tables are empty: nothing to read, nothing to write, status 0.
#include "integration/binary_startup/startup_helpers.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using startup::DatabaseEnv;
using startup::Describe;
using startup::RunBinary;

// Runs the binary for each job, with and without a leading "--", against one freshly reset
// database. The runs share that database, so the single count at the end covers all four of them.
class EmptyCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    support::RedisServer::Get().Start();
    support::PostgresServer::Get().Start();
    support::PostgresServer::Get().ResetSchema();
  }
};

TEST_F(EmptyCatalogue, EachJobEndsWithStatus0AndWritesNothing) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"news"}, {"schedule"}, {"--", "news"}, {"--", "schedule"}};
  for (const auto& args : commandLines) {
    SCOPED_TRACE(Describe(args));
    auto r = RunBinary(args, DatabaseEnv());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The three counts are added up into one row, and as none can be negative, the text "0" means
  // that all three tables are empty.
  auto rows = support::PostgresServer::Get().Query(
      "SELECT (SELECT count(*) FROM mainapp_news) + (SELECT count(*) FROM mainapp_team) + "
      "(SELECT count(*) FROM mainapp_match)");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "0");
}

}  // namespace
