/*
 * Exercises the PostgreSQL and Redis servers that the integration tests run on, through the same
 * helper objects and, where those would hide the result, through libpq or /proc directly. Both
 * servers are reached through Get() and shared by the tests of the binary. A test that stops one
 * therefore starts it again, and tables or keys that could disturb others are removed. Failures
 * that the helpers raise themselves are caught with EXPECT_NONFATAL_FAILURE, which passes only
 * when the expected failure occurs.
 */
#include "support/private_network.hpp"
#include "support/services.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::PostgresServer;
using support::RedisServer;

TEST(PostgresServer, PasswordWithBlankQuoteAndBackslashLogsIn) {
  auto& pg = PostgresServer::Get();
  // The quoting of keyword/value connection strings: quotes around, backslash before ' and \.
  std::string quoted;
  // A password such as a'b\c becomes a\'b\\c. Without the backslashes the quote would end the
  // value early and the rest would be read as further keywords.
  for (char c : pg.Password()) {
    if (c == '\'' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(pg.Port()) +
                               " user=sportscrape password='" + quoted +
                               "' dbname=sportscrape_test sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PQfinish(conn);

  // The counterpart: if the server let everyone in without checking, the first login would prove
  // nothing about the quoting.
  const std::string wrong = "host=127.0.0.1 port=" + std::to_string(pg.Port()) +
                            " user=sportscrape password=wrong dbname=sportscrape_test sslmode=disable";
  conn = PQconnectdb(wrong.c_str());
  EXPECT_EQ(PQstatus(conn), CONNECTION_BAD);
  EXPECT_NE(std::string(PQerrorMessage(conn)).find("password authentication failed"), std::string::npos)
      << PQerrorMessage(conn);
  // libpq wants PQfinish after a failed connection as well, because the object exists and holds
  // the error message.
  PQfinish(conn);
}

TEST(PostgresServer, QueryGivesTheRowsOfTheLastStatementWithNulls) {
  auto rows = PostgresServer::Get().Query(
      "CREATE TEMP TABLE t (a int, b text); INSERT INTO t VALUES (1, 'x''y'), (2, NULL); "
      "SELECT a, b FROM t ORDER BY a");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0], (support::Row{"1", "x'y"}));
  // A NULL comes back as nullopt, which keeps it apart from an empty text.
  EXPECT_EQ(rows[1], (support::Row{"2", std::nullopt}));
  EXPECT_TRUE(PostgresServer::Get().Query("SELECT 1 WHERE false").empty());
}

TEST(PostgresServer, QueryErrorFailsTheTestWithTheServerMessage) {
  EXPECT_NONFATAL_FAILURE(PostgresServer::Get().Query("SELECT no_such_column FROM pg_class"),
                          "no_such_column");
}

TEST(PostgresServer, ResetSchemaStartsFromTheFixtureSchemaOwnedByTheApplicationUser) {
  auto& pg = PostgresServer::Get();
  pg.ResetSchema();
  // The first reset gives a known start; this table must then be gone after the second one.
  pg.Exec("CREATE TABLE leftover (x int)");
  pg.ResetSchema();
  auto rows = pg.Query(
      "SELECT to_regclass('public.leftover') IS NULL, to_regclass('public.mainapp_news') IS NOT NULL, "
      "(SELECT nspowner::regrole::text FROM pg_namespace WHERE nspname = 'public')");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0], (support::Row{"t", "t", "sportscrape"}));
}

TEST(PostgresServer, ServerRunsAsThePostgresUserWhenTestsRunAsRoot) {
  auto rows = PostgresServer::Get().Query("SELECT current_setting('max_connections')::int >= 200");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "t");
  if (geteuid() != 0) {
    GTEST_SKIP() << "not root: the server runs as the current user";
  }
  // The superuser alone may read data_directory, so look at the process instead.
  passwd* pw = getpwnam("postgres");
  ASSERT_NE(pw, nullptr);
  // A backend runs as the same user as its server, and the owner of its /proc directory shows that
  // user. The backend must still be alive for the stat below to find it.
  auto pidRows = PostgresServer::Get().Query("SELECT pg_backend_pid()");
  ASSERT_EQ(pidRows.size(), 1U);
  struct stat st {};
  ASSERT_EQ(stat(("/proc/" + *pidRows[0][0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, pw->pw_uid);
}

TEST(PostgresServer, StopAndStartKeepThePortAndTheData) {
  auto& pg = PostgresServer::Get();
  // The leading DROP lets the CREATE succeed even if an earlier run ended before its cleanup.
  pg.Exec("DROP TABLE IF EXISTS kept; CREATE TABLE kept (v text); INSERT INTO kept VALUES ('still here')");
  const int port = pg.Port();
  pg.Stop();
  EXPECT_FALSE(pg.Running());
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " connect_timeout=2";
  // PQping needs no valid login, and "no response" means that nothing answered at all, not that a
  // server turned the client away.
  EXPECT_EQ(PQping(conninfo.c_str()), PQPING_NO_RESPONSE);
  pg.Start();
  EXPECT_TRUE(pg.Running());
  EXPECT_EQ(pg.Port(), port);
  auto rows = pg.Query("SELECT v FROM kept");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "still here");
  pg.Exec("DROP TABLE kept");
}

TEST(RedisServer, CommandsAreBinarySafe) {
  auto& redis = RedisServer::Get();
  redis.FlushAll();
  // The lengths, 14 and 4, keep the NUL bytes inside the value and the key.
  const std::string value("line\r\nfeed\0nul", 14);
  const std::string key("k\0ey", 4);
  EXPECT_EQ(redis.Command({"SET", key, value}), "OK");
  EXPECT_EQ(redis.Command({"GET", key}), value);
  // If the key were cut at its NUL, it would have been stored as "k" and this would find it.
  EXPECT_EQ(redis.Command({"GET", "k"}), std::nullopt);
  EXPECT_EQ(redis.Command({"GET", "missing"}), std::nullopt);
  // The empty string counts as a member of its own, so the reply is 2.
  EXPECT_EQ(redis.Command({"SADD", "agents", "a b", ""}), "2");
  EXPECT_EQ(redis.Command({"SCARD", "agents"}), "2");
  redis.FlushAll();
  EXPECT_EQ(redis.Command({"EXISTS", "agents"}), "0");
}

TEST(RedisServer, ErrorReplyFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(RedisServer::Get().Command({"NOSUCHCOMMAND"}), "refused");
}

TEST(PostgresServer, SuperuserQueryRunsAsTheClusterSuperuser) {
  auto rows = PostgresServer::Get().SuperuserQuery("SELECT current_user, current_database()");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0], (support::Row{"postgres", "sportscrape_test"}));
}

// Only a process that shares the host's network takes turns on the fixed ports.
TEST(RedisServer, HoldsTheFixedPortsLockWhileTheBinaryRuns) {
  if (support::internal::NetworkOfThisProcess().own) {
    GTEST_SKIP() << "this process has a network namespace of its own and takes no lock";
  }
  RedisServer::Get();
  auto r =
      support::RunProcess({"/usr/bin/flock", "--nonblock", "/tmp/sportscrape-fixed-ports.lock", "/bin/true"},
                          {}, std::chrono::seconds(30));
  // flock --nonblock ends with 1 when another process holds the lock. Were the lock free,
  // /bin/true would run and the status would be 0.
  EXPECT_EQ(r.exitCode, 1) << r.err;
}

TEST(RedisServer, StopAndStart) {
  auto& redis = RedisServer::Get();
  redis.Stop();
  EXPECT_FALSE(redis.Running());
  EXPECT_NONFATAL_FAILURE(redis.Command({"PING"}), "cannot connect");
  // The restart also serves the tests that run later in this process and share the server.
  redis.Start();
  EXPECT_EQ(redis.Command({"PING"}), "PONG");
}

}  // namespace
