// A database server that takes the connection and never answers the login: the start-up ping
// gives up at the connect limit. These tests run the copy of the program built with short limits
// (SPORTSCRAPE_SHORT_LIMITS_BINARY).
#include "support/checked_run.hpp"
#include "support/mute_server.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

class PostgresLimits : public JobTest {};

TEST_F(PostgresLimits, ADatabaseThatNeverAnswersEndsTheRunWithThePingsFatalLine) {
  support::MuteServer mute;
  const std::string port = std::to_string(mute.Port());
  auto result =
      support::RunChecked({"news"}, {{"POSTGRES_PORT", port}}, 120s, SPORTSCRAPE_SHORT_LIMITS_BINARY);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 1u) << result.err;
  EXPECT_EQ(logged[0], "error while pinging pg server : connection to server at \"127.0.0.1\", port " + port +
                           " failed: timeout expired");
}

}  // namespace
