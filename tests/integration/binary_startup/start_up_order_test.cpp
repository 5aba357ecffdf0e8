// Start-up of the real binary: Redis first, then the database, then the command line.
#include "integration/binary_startup/startup_helpers.hpp"
#include "support/child_process.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using startup::ConnectionProbe;
using startup::DatabaseEnv;
using startup::Describe;
using startup::RunBinary;

const std::string pingMessage = "unexpected response from redis PING conmmand : ";
const std::vector<std::vector<std::string>> someCommandLines = {
    {}, {"-h"}, {"news"}, {"-v", "news"}, {"News"}};

// A database setting that leads to a listening socket nobody answers on, to see whether the
// binary got as far as the database.
std::map<std::string, std::string> probeEnv(const ConnectionProbe& probe) {
  auto env = DatabaseEnv();
  env["POSTGRES_PORT"] = std::to_string(probe.Port());
  return env;
}

class WithoutRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    support::PostgresServer::Get().Start();
    support::RedisServer::Get().Stop();
    // The harness holds the ports' lock, but a test process built without it could still be
    // serving there.
    ASSERT_FALSE(startup::PortAnswers(6379)) << "another program serves 127.0.0.1:6379";
  }
  void TearDown() override { support::RedisServer::Get().Start(); }
};

TEST_F(WithoutRedis, AnyCommandLineStopsAtThePingBeforeTheDatabase) {
  for (const auto& args : someCommandLines) {
    SCOPED_TRACE(Describe(args));
    ConnectionProbe database;
    startup::ExpectFatal(RunBinary(args, probeEnv(database), std::chrono::seconds(10)), pingMessage);
    EXPECT_FALSE(database.Contacted());
  }
}

struct ReplyCase {
  std::string wire;  // what the stand-in answers to the PING; empty: it hangs up
  std::string text;  // the reply's text as the message shows it
};

TEST_F(WithoutRedis, AnyReplyButPongStopsAtThePing) {
  const std::vector<ReplyCase> cases = {
      {"+PANG\r\n", "PANG"},
      {"+pong\r\n", "pong"},
      {"+PONG \r\n", "PONG "},
      // A failed command has no text, like a server that hangs up.
      {"-ERR unknown command\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    startup::FakeRedis redis(c.wire);
    ASSERT_TRUE(redis.Listening());
    ConnectionProbe database;
    startup::ExpectFatal(RunBinary({"-h"}, probeEnv(database), std::chrono::seconds(10)),
                         pingMessage + c.text);
    EXPECT_FALSE(database.Contacted());
  }
}

TEST_F(WithoutRedis, AStandInThatAnswersPongIsEnough) {
  startup::FakeRedis redis("+PONG\r\n");
  ASSERT_TRUE(redis.Listening());
  startup::ExpectFatal(RunBinary({"News"}, DatabaseEnv()), "unexpected arg : News");
}

class DatabaseSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    support::RedisServer::Get().Start();
    support::PostgresServer::Get().Start();
  }
};

TEST_F(DatabaseSettings, APortThatIsNotADecimalIntegerStopsBeforeAnyConnection) {
  const std::vector<std::optional<std::string>> ports = {
      std::nullopt,          "",   "abc", " 5432", "5432 ", "54 32", "5_432", "5432x", "0x10",
      "9223372036854775808", "1.5"};
  for (const auto& port : ports) {
    SCOPED_TRACE(port ? "'" + *port + "'" : "unset");
    auto env = DatabaseEnv();
    if (port) {
      env["POSTGRES_PORT"] = *port;
    } else {
      env.erase("POSTGRES_PORT");
    }
    // The command line would be refused, but the port comes first.
    startup::ExpectFatalStartingWith(RunBinary({"-h"}, env),
                                     "error while converting '" + port.value_or("") + "' to int : ");
  }
}

TEST_F(DatabaseSettings, SignedAndZeroPaddedPortsAreDecimalIntegers) {
  const int port = support::PostgresServer::Get().Port();
  for (const std::string& text : {"+" + std::to_string(port), "00" + std::to_string(port)}) {
    SCOPED_TRACE(text);
    auto env = DatabaseEnv();
    env["POSTGRES_PORT"] = text;
    startup::ExpectFatal(RunBinary({}, env), "unexpected number of args : len([]) != 1");
  }
}

struct RefusedCase {
  const char* what;
  std::string name;
  std::string value;
};

TEST_F(DatabaseSettings, AServerThatCannotBeReachedOrRefusesTheLoginStopsAtThePing) {
  const std::string wrongPassword = "wr0ng pass'w\\rd";
  const std::vector<RefusedCase> cases = {
      {"nobody listening", "POSTGRES_PORT", std::to_string(support::internal::FreeLoopbackPort())},
      {"another loopback address", "POSTGRES_HOST", "127.0.0.2"},
      {"wrong password", "POSTGRES_PASSWORD", wrongPassword},
      {"empty password", "POSTGRES_PASSWORD", ""},
      {"unknown user", "POSTGRES_USERNAME", "nobody_here"},
      {"unknown database", "POSTGRES_DATABASE", "no_such_database"},
  };
  const std::string password = support::PostgresServer::Get().Password();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = DatabaseEnv();
    env[c.name] = c.value;
    // A help request would end with status 2, an empty command line with its own fatal line:
    // the ping comes first.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {}}) {
      SCOPED_TRACE(Describe(args));
      auto r = RunBinary(args, env);
      startup::ExpectFatalStartingWith(r, "error while pinging pg server : ");
      EXPECT_EQ(r.err.find(password), std::string::npos);
      EXPECT_EQ(r.err.find(wrongPassword), std::string::npos);
    }
  }
}

// Every value of the connection string goes through the same quoting: a user and a database
// whose names hold blanks, quotes and backslashes, and a password that ends in a backslash.
TEST_F(DatabaseSettings, EveryValueIsQuotedInTheConnectionString) {
  auto& pg = support::PostgresServer::Get();
  const std::string user = "o'dd u\\ser";
  const std::string database = "sports test's db";
  const std::string password = "x y\\";
  // One statement per call: CREATE and DROP DATABASE refuse to run inside a multi-statement string.
  const std::string quotedUser = "\"o'dd u\\ser\"";
  const std::string quotedDatabase = "\"sports test's db\"";
  pg.SuperuserQuery("DROP DATABASE IF EXISTS " + quotedDatabase);
  pg.SuperuserQuery("DROP ROLE IF EXISTS " + quotedUser);
  pg.SuperuserQuery("CREATE ROLE " + quotedUser + " LOGIN PASSWORD E'x y\\\\'");
  pg.SuperuserQuery("CREATE DATABASE " + quotedDatabase + " OWNER " + quotedUser);
  auto env = DatabaseEnv();
  env["POSTGRES_USERNAME"] = user;
  env["POSTGRES_DATABASE"] = database;
  env["POSTGRES_PASSWORD"] = password;
  startup::ExpectFatal(RunBinary({"schedule", "news"}, env),
                       "unexpected number of args : len([schedule news]) != 1");
  pg.SuperuserQuery("DROP DATABASE " + quotedDatabase);
  pg.SuperuserQuery("DROP ROLE " + quotedUser);
}

}  // namespace
