/*
 * Tests how the store starts, closes and recovers, and how its connection pool hands out, keeps
 * and drops connections. Startup is run in forked children, because a fatal startup error ends the
 * process and because each case needs its own POSTGRES_* environment; the parent judges the exit
 * status and standard error. Pool tests open a separate pool whose sessions are tagged by
 * application name, so the server can be asked how many exist. A connection is held through a
 * lease and goes back to the pool when the lease is destroyed, which is why many tests put leases
 * in inner blocks.
 */
#include "postgres/connection.hpp"

#include "postgres/pool.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <libpq-fe.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace storetest {
namespace {

using EnvChanges = std::map<std::string, std::optional<std::string>>;  // absent: unset

// The status stays -1 when no child was started because the pipe could not be made, a value that
// no real exit gives.
struct ChildOutcome {
  int status = -1;  // exit status, 128 + signal
  std::string err;  // what the child wrote on standard error
};

// Runs body in a forked child with the test cluster's POSTGRES_* variables changed as given, and
// gives its exit status and standard error. The child leaves the parent's pool alone (its
// sockets are shared) and opens its own.
ChildOutcome runInChild(const EnvChanges& changes, const std::function<int()>& body) {
  // Read in the parent before the fork, so the child works from a copy and makes no call on the
  // server object.
  auto env = support::PostgresServer::Get().Env();
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // Remembered before the fork so the child can tell whether its parent is still the same process.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Has the kernel kill the child when the parent dies. A parent that died before this call
    // would send no signal, so the parent id is compared right after it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(99);
    }
    // Standard error now points at the pipe, and both original descriptors are closed so that no
    // spare write end stays open in the child.
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // The cluster's settings go in first and the case's changes second, so the changes win. A
    // change without a value removes the variable, which differs from setting it empty.
    for (const auto& [name, v] : env) {
      setenv(name.c_str(), v.c_str(), 1);
    }
    for (const auto& [name, v] : changes) {
      if (v) {
        setenv(name.c_str(), v->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    (void)postgres::pg.psqlConn.release();  // the parent's connections: never written to here
    // The flag was copied from the parent; clearing it makes a later true value the work of the
    // child's own init.
    postgres::pg.isConnected = false;
    // Leaves without running exit handlers or static destructors, which were copied from the
    // parent and would act on things the parent still uses.
    _exit(body());
  }
  // The parent's own write end must be closed, or the read below would not see end of file after
  // the child is gone.
  close(fds[1]);
  ChildOutcome out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[4096];
  for (;;) {
    // Recomputed on each pass, so a child that keeps writing cannot stretch the 60 seconds.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the child did not end within 60 seconds";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Zero is a timeout and a negative result may be an interrupted wait; both go back to the
    // deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    // Zero bytes means that the last write end was closed, normally because the child ended.
    if (n <= 0) {
      break;
    }
    out.err.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Also done after the kill above, so the child does not remain as a zombie. A killed child gives
  // 128 + 9 = 137.
  waitpid(pid, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// "2006/01/02 15:04:05 ": the date and time that start every log line.
constexpr std::size_t dateLength = 20;

bool hasDatePrefix(const std::string& line) {
  // Each 'd' stands for one digit and other characters must match exactly. "2024/07/14 17:40:00 "
  // passes, and so does "9999/99/99 99:99:99 ", as ranges are not checked.
  static constexpr char shape[] = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < dateLength) {
    return false;
  }
  for (std::size_t i = 0; i < dateLength; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// The 0 is reached only if init returns. A fatal startup error ends the process inside init with
// status 1, so a startup that wrongly succeeds shows up as status 0.
int initOnly() {
  postgres::init();
  return 0;
}

// One broken setting and what its log output must and must not hold. The message is matched right
// after the date, while the mention may stand anywhere.
struct StartupFailure {
  const char* name;
  EnvChanges changes;
  const char* message;   // the fatal line after its date and time
  const char* mentions;  // part of the client's text
  const char* secret;    // must appear nowhere
};

class StartupFailureTest : public ::testing::TestWithParam<StartupFailure> {};

TEST_P(StartupFailureTest, WritesOneFatalLineWithoutTheSecrets) {
  const StartupFailure& c = GetParam();
  ChildOutcome out = runInChild(c.changes, initOnly);
  EXPECT_EQ(out.status, 1) << out.err;
  ASSERT_TRUE(hasDatePrefix(out.err)) << out.err;
  EXPECT_EQ(out.err.compare(dateLength, std::strlen(c.message), c.message), 0) << out.err;
  EXPECT_NE(out.err.find(c.mentions), std::string::npos) << out.err;
  // An empty secret has to be skipped, because searching for an empty string succeeds at position
  // 0 and would fail the check.
  if (c.secret[0] != '\0') {
    EXPECT_EQ(out.err.find(c.secret), std::string::npos) << out.err;
  }
  // The connection string built for the store contains sslmode, so the word serves as a marker
  // that the whole string was logged.
  EXPECT_EQ(out.err.find("sslmode"), std::string::npos)
      << "the connection string reached the log: " << out.err;
}

// The two port cases fail while the settings are read, before a connection is tried; the others
// get as far as the ping. An unset port is reported like an empty one. The password in
// WrongPassword has a blank, a quote and a backslash, so its last part would be exposed if quoting
// went wrong.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartupFailureTest,
    ::testing::Values(
        StartupFailure{
            "BadPort", {{"POSTGRES_PORT", "54x32"}}, "error while converting '54x32' to int", "54x32", ""},
        StartupFailure{
            "UnsetPort", {{"POSTGRES_PORT", std::nullopt}}, "error while converting '' to int", "", ""},
        StartupFailure{"WrongPassword",
                       {{"POSTGRES_PASSWORD", "wrong pass'word\\hunter2"}},
                       "error while pinging pg server : ",
                       "password authentication failed",
                       "hunter2"},
        // An empty user must not make libpq read "password=..." as the user name.
        StartupFailure{"EmptyUser",
                       {{"POSTGRES_USERNAME", ""}, {"POSTGRES_PASSWORD", "hunter2"}},
                       "error while pinging pg server : ",
                       "password authentication failed for user",
                       "hunter2"},
        StartupFailure{"MissingDatabase",
                       {{"POSTGRES_DATABASE", "no such db"}},
                       "error while pinging pg server : ",
                       "\"no such db\" does not exist",
                       "wo\\rd"},
        StartupFailure{"NobodyListening",
                       {{"POSTGRES_PORT", "1"}},
                       "error while pinging pg server : ",
                       "port 1 failed",
                       "wo\\rd"}),
    [](const ::testing::TestParamInfo<StartupFailure>& p) { return std::string(p.param.name); });

TEST(StartupTest, PasswordWithBlankQuoteAndBackslashConnectsSilently) {
  // The cluster's password holds all three characters that need quoting.
  ASSERT_NE(support::PostgresServer::Get().Password().find_first_of(" '\\"), std::string::npos);
  // Status 2 separates an init that returned without connecting from a fatal exit, which gives 1.
  ChildOutcome out = runInChild({}, [] {
    postgres::init();
    return postgres::pg.isConnected ? 0 : 2;
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, "");
}

TEST(StartupTest, CloseTwiceClosesOnceAndRefusesLaterStatements) {
  // Statuses 3 and 4 tell which step failed. The pool object outlives Close, so its idle count can
  // still be read and a later statement gets an error mentioning "closed" instead of a connection.
  ChildOutcome out = runInChild({}, [] {
    postgres::init();
    postgres::Close();
    if (postgres::pg.isConnected || postgres::pg.psqlConn->IdleCount() != 0) {
      return 3;
    }
    postgres::Close();
    auto listed = postgres::ListLeagues();
    if (listed.ok() || listed.error().message.find("closed") == std::string::npos) {
      return 4;
    }
    return 0;
  });
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
}

// Notices belong to the server's log: the program's standard error carries log lines only.
TEST_F(StoreTest, ServerNoticesStayOffStandardError) {
  // The trigger makes the update below raise a notice, which libpq prints on standard error by
  // default. Status 0 proves that the row was updated and hence that the trigger ran.
  Db().Exec(
      "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name) VALUES (1, 1, 1, 'L', 'l');"
      "CREATE FUNCTION shout() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE NOTICE 'league % changed', NEW.id; RETURN NEW; END $$;"
      "CREATE TRIGGER shout BEFORE UPDATE ON mainapp_league FOR EACH ROW EXECUTE FUNCTION shout();");
  ChildOutcome out = runInChild({}, [] {
    postgres::init();
    match::League l;
    l.Id = 1;
    l.Error = "x";
    auto updated = postgres::UpdateLeague(l);
    return updated.ok() && *updated == 1 ? 0 : 2;
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, "");
}

// A pool of its own, so that tests can count and drop its connections.
class PoolTest : public StoreTest {
 protected:
  // The base setup comes first, since the connection settings are read from its database. The
  // application name tags this pool's sessions, keeping them apart from those of the store's own
  // pool.
  void SetUp() override {
    StoreTest::SetUp();
    const auto& s = Db();
    auto opened = postgres::Pool::Open(
        postgres::buildPsqlInfo(s.Host(), s.Port(), s.User(), s.Password(), s.Database()) +
        " application_name=pool_test");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    pool_ = std::move(*opened);
  }

  // A session has its own server process, so the process id identifies the connection. No value
  // means the query failed, as it does on a dropped connection.
  static std::optional<std::string> BackendPid(const postgres::Lease& lease) {
    postgres::PgResult res(PQexec(lease.Connection(), "SELECT pg_backend_pid()"));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
      return std::nullopt;
    }
    return std::string(PQgetvalue(res.get(), 0, 0));
  }

  // Sessions of this pool, as the server sees them.
  int PoolSessions() {
    return std::stoi(
        Value("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pool_test'").value_or("-1"));
  }

  // Terminates every session of this pool and waits until the server has let them go.
  void DropAllSessions() {
    // pg_terminate_backend merely sends a signal and returns before the session has ended, hence
    // the bounded polling, in which each round is a query.
    Db().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pool_test'");
    for (int i = 0; i < 2000 && PoolSessions() != 0; ++i) {
      std::this_thread::yield();
    }
    ASSERT_EQ(PoolSessions(), 0);
  }

  std::unique_ptr<postgres::Pool> pool_;
};

TEST_F(PoolTest, OpeningContactsNoServer) {
  // Nothing needs to listen on port 1: opening parses the string and stops there. The malformed
  // string below is therefore caught at this stage already.
  auto opened = postgres::Pool::Open("host=127.0.0.1 port=1");
  EXPECT_TRUE(opened.ok());
  auto refused = postgres::Pool::Open("host='unterminated");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("unterminated"), std::string::npos) << refused.error().message;
}

TEST_F(PoolTest, ReusesAnIdleConnection) {
  std::optional<std::string> first;
  {
    auto lease = pool_->Acquire();
    ASSERT_TRUE(lease.ok()) << lease.error().message;
    first = BackendPid(*lease);
  }
  // The block above ended the lease, which put its connection back; taking it again brings the
  // count from 1 to 0.
  EXPECT_EQ(pool_->IdleCount(), 1U);
  auto lease = pool_->Acquire();
  ASSERT_TRUE(lease.ok()) << lease.error().message;
  EXPECT_EQ(BackendPid(*lease), first);
  EXPECT_EQ(pool_->IdleCount(), 0U);
}

TEST_F(PoolTest, FiftyThreadsHoldFiftyConnectionsAtOnce) {
  constexpr int threads = 50;
  // Holds the threads until all fifty have tried to acquire, so no connection can return early and
  // be reused by a later thread.
  std::latch allHolding(threads);
  std::vector<std::optional<std::string>> pids(threads);
  std::vector<std::string> errors(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      auto lease = pool_->Acquire();
      // Counted before the result is checked. A thread whose acquire failed would otherwise leave
      // the others waiting for good.
      allHolding.count_down();
      if (!lease) {
        errors[i] = lease.error().message;
        return;
      }
      allHolding.wait();
      // Each worker writes its own element and the vectors are read after the joins, so no lock is
      // needed.
      pids[i] = BackendPid(*lease);
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  std::set<std::string> distinct;
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(errors[i], "");
    ASSERT_TRUE(pids[i].has_value());
    distinct.insert(*pids[i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads));
  // All fifty connections are kept once returned; the pool does not trim its idle list to a
  // smaller number here.
  EXPECT_EQ(pool_->IdleCount(), static_cast<std::size_t>(threads));
}

TEST_F(PoolTest, ConnectionsTheServerDroppedAreNotReused) {
  std::optional<std::string> before;
  {
    auto lease = pool_->Acquire();
    ASSERT_TRUE(lease.ok());
    before = BackendPid(*lease);
  }
  // Makes sure that an idle connection exists before the sessions are dropped, or the test would
  // prove nothing.
  ASSERT_EQ(pool_->IdleCount(), 1U);
  DropAllSessions();

  auto lease = pool_->Acquire();
  ASSERT_TRUE(lease.ok()) << lease.error().message;
  // The pool has to notice the dead connection by itself before handing out a lease, since this
  // first query must already succeed.
  auto after = BackendPid(*lease);
  ASSERT_TRUE(after.has_value()) << "the pool handed out the dropped connection";
  EXPECT_NE(after, before);
}

TEST_F(PoolTest, PingAnswersAndFailsWithTheClientText) {
  EXPECT_TRUE(pool_->Ping().ok());
  auto nobody = postgres::Pool::Open("host=127.0.0.1 port=1 user=x password=hunter2 sslmode=disable");
  ASSERT_TRUE(nobody.ok());
  auto ping = (*nobody)->Ping();
  ASSERT_FALSE(ping.ok());
  EXPECT_NE(ping.error().message.find("port 1 failed"), std::string::npos) << ping.error().message;
  EXPECT_EQ(ping.error().message.find("hunter2"), std::string::npos);
  // libpq ends its messages with a newline, which would break a log line if it were passed on.
  EXPECT_NE(ping.error().message.back(), '\n');
  EXPECT_FALSE(ping.error().server.has_value());
}

TEST_F(PoolTest, CloseEndsIdleSessionsAndFinishesLeasesThatComeBackLater) {
  // One lease stays out while another goes straight back, so Close meets both a busy and an idle
  // connection: two sessions in total.
  auto kept = pool_->Acquire();
  ASSERT_TRUE(kept.ok());
  { auto idle = pool_->Acquire(); }
  ASSERT_EQ(PoolSessions(), 2);
  pool_->Close();
  auto refused = pool_->Acquire();
  ASSERT_FALSE(refused.ok());
  { auto done = std::move(*kept); }
  // The late lease was moved into a block and ended there after Close. Its connection must be
  // finished, not put back among the idle ones.
  EXPECT_EQ(pool_->IdleCount(), 0U);
  // The server ends a session shortly after the client hangs up, so the count is polled rather
  // than read once.
  for (int i = 0; i < 2000 && PoolSessions() != 0; ++i) {
    std::this_thread::yield();
  }
  EXPECT_EQ(PoolSessions(), 0);
}

// The store's own pool across a server restart: the statement while the server is down fails
// with the client's text and no server fields; after the restart the store works again.
TEST_F(StoreTest, ServerRestartFailsOneStatementThenRecovers) {
  Db().Exec("INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football')");
  // Leaves the pool with a connection from before the stop, the case that the restart has to cope
  // with.
  ASSERT_TRUE(postgres::ListSources().ok());
  Db().Stop();
  match::League league;
  league.Id = 1;
  auto down = postgres::UpdateLeague(league);
  // Restarted before the first ASSERT, which returns on failure and would leave the server down
  // for later tests.
  Db().Start();
  ASSERT_FALSE(down.ok());
  EXPECT_FALSE(down.error().server.has_value()) << down.error().message;
  EXPECT_NE(down.error().message, "");

  auto up = postgres::UpdateLeague(league);
  ASSERT_TRUE(up.ok()) << up.error().message;
  // No league with this id was inserted, so zero rows is the right answer and still shows that the
  // statement reached the server.
  EXPECT_EQ(*up, 0);
}

}  // namespace
}  // namespace storetest
