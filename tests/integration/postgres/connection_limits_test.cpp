// How the pool's connections are made: the keywords that keep libpq from reading PG* variables and
// files, the keep-alives that reach each socket, and the limit on a server that never answers.
#include "postgres/connection.hpp"
#include "postgres/pool.hpp"
#include "store_fixture.hpp"
#include "support/mute_server.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>

namespace storetest {
namespace {

// The keywords of a connection string and their values, as libpq reads them.
std::map<std::string, std::string> keywordsOf(const std::string& conninfo) {
  // libpq allocates the error text when parsing fails, and the caller must release it with
  // PQfreemem, which also accepts null.
  char* err = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> parsed(PQconninfoParse(conninfo.c_str(), &err),
                                                                      PQconninfoFree);
  if (parsed == nullptr) {
    ADD_FAILURE() << "libpq cannot parse the string: " << (err != nullptr ? err : "");
    PQfreemem(err);
    return {};
  }
  std::map<std::string, std::string> out;
  // The array has no length; an entry with a null keyword marks its end.
  for (const PQconninfoOption* o = parsed.get(); o->keyword != nullptr; ++o) {
    // A null value means the string did not name the keyword. An empty value is kept, since naming
    // a keyword as empty still counts as naming it.
    if (o->val != nullptr) {
      out[o->keyword] = o->val;
    }
  }
  return out;
}

// The blank in the password forces quoting, and the empty database name checks that an empty value
// survives parsing.
const std::string plainInfo = postgres::buildPsqlInfo("db.example", 5433, "u", "p w", "");

TEST(ConnectionStringTest, KeepsThePsqlInfoAndNamesEveryKeywordWithAnEnvironmentFallBack) {
  auto conninfo = postgres::connectionString(plainInfo, 30);
  ASSERT_TRUE(conninfo.ok()) << conninfo.error().message;
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(conninfo->rfind(plainInfo + " ", 0), 0u) << *conninfo;
  const auto named = keywordsOf(*conninfo);

  // libpq's own table of keywords, used for the environment variable it pairs with each one. A
  // keyword added by a newer libpq is then checked without changing this test.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> defaults(PQconndefaults(), PQconninfoFree);
  ASSERT_NE(defaults, nullptr);
  int withFallBack = 0;
  for (const PQconninfoOption* o = defaults.get(); o->keyword != nullptr; ++o) {
    // The service is the one keyword that cannot be named empty; its variable is removed instead.
    if (o->envvar == nullptr || std::string(o->keyword) == "service") {
      continue;
    }
    ++withFallBack;
    EXPECT_EQ(named.count(o->keyword), 1u) << o->keyword << " is left to " << o->envvar;
  }
  // Keeps the loop from passing with nothing checked, as it would if the table listed no
  // variables.
  EXPECT_GT(withFallBack, 20);
  EXPECT_EQ(named.count("service"), 0u);
}

struct KeywordValue {
  const char* keyword;
  const char* value;
};

TEST(ConnectionStringTest, GivesTheKeywordsTheirValues) {
  // A limit of 17 differs from the 30 used elsewhere, so finding "17" below proves that the
  // argument reached connect_timeout.
  auto conninfo = postgres::connectionString(plainInfo, 17);
  ASSERT_TRUE(conninfo.ok()) << conninfo.error().message;
  const auto named = keywordsOf(*conninfo);
  const KeywordValue expected[] = {
      // psqlInfo's own
      {"host", "db.example"},
      {"port", "5433"},
      {"user", "u"},
      {"password", "p w"},
      {"dbname", ""},
      {"sslmode", "disable"},
      // ours
      {"client_encoding", "UTF8"},
      {"passfile", "/dev/null/pgpass"},
      {"gssencmode", "disable"},
      {"connect_timeout", "17"},
      {"keepalives", "1"},
      {"keepalives_idle", "60"},
      {"keepalives_interval", "10"},
      {"keepalives_count", "6"},
      {"tcp_user_timeout", "120000"},
      // what libpq takes when nothing names them
      {"hostaddr", ""},
      {"options", ""},
      {"application_name", ""},
      {"target_session_attrs", "any"},
      {"channel_binding", "prefer"},
      {"ssl_min_protocol_version", "TLSv1.2"},
  };
  for (const KeywordValue& k : expected) {
    auto it = named.find(k.keyword);
    ASSERT_NE(it, named.end()) << k.keyword;
    EXPECT_EQ(it->second, k.value) << k.keyword;
  }
}

TEST(ConnectionStringTest, AKeywordOfThePsqlInfoKeepsItsValueAndIsNotRepeated) {
  // The string already sets 5 while the argument says 30. The string must win, and a second
  // connect_timeout=30 after it would override the 5, as libpq keeps the last value.
  const std::string info = plainInfo + " connect_timeout=5 client_encoding=LATIN1";
  auto conninfo = postgres::connectionString(info, 30);
  ASSERT_TRUE(conninfo.ok()) << conninfo.error().message;
  const auto named = keywordsOf(*conninfo);
  EXPECT_EQ(named.at("connect_timeout"), "5");
  EXPECT_EQ(named.at("client_encoding"), "LATIN1");
  // First and last occurrence coincide only when the keyword stands once in the string.
  EXPECT_EQ(conninfo->find("connect_timeout"), conninfo->rfind("connect_timeout")) << *conninfo;

  auto broken = postgres::connectionString("host='unterminated", 30);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("unterminated"), std::string::npos) << broken.error().message;
}

// One getsockopt query and the value expected back; the name serves the failure message.
struct SocketOption {
  const char* name;
  int level;
  int option;
  int value;
};

// The store's own pool, as init opened it: every connection carries the keep-alives and talks
// UTF-8 with the server.
TEST_F(StoreTest, EachPooledConnectionCarriesTheKeepAlivesAndUtf8) {
  auto lease = postgres::pg.psqlConn->Acquire();
  ASSERT_TRUE(lease.ok()) << lease.error().message;
  // PQsocket gives -1 when there is no open connection, hence the check before the descriptor is
  // used.
  const int fd = PQsocket(lease->Connection());
  ASSERT_GE(fd, 0);
  // The keep-alive times are in seconds and the user timeout in milliseconds. A silent peer is
  // given up after 60 + 6 * 10 = 120 seconds, the same span as 120000 ms.
  const SocketOption options[] = {
      {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
      {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, 60},
      {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, 10},
      {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, 6},
      {"TCP_USER_TIMEOUT", IPPROTO_TCP, TCP_USER_TIMEOUT, 120000},
  };
  for (const SocketOption& o : options) {
    // Starts at a value that no expected option has, so an unwritten result cannot pass.
    int value = -1;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(fd, o.level, o.option, &value, &length), 0) << o.name;
    EXPECT_EQ(value, o.value) << o.name;
  }
  // SHOW asks the server session itself, which proves more than reading the keyword back from the
  // string.
  postgres::PgResult res(PQexec(lease->Connection(), "SHOW client_encoding"));
  ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(lease->Connection());
  EXPECT_STREQ(PQgetvalue(res.get(), 0, 0), "UTF8");
}

TEST(PoolLimitTest, AServerThatNeverAnswersFailsThePingAtTheConnectTimeout) {
  support::MuteServer mute;
  const std::string port = std::to_string(mute.Port());
  // The limit of 2 seconds is appended to the string, where it takes precedence over the pool's
  // own and keeps the test short.
  auto pool = postgres::Pool::Open(postgres::buildPsqlInfo("127.0.0.1", mute.Port(), "u", "hunter2", "d") +
                                   " connect_timeout=2");
  // Opening succeeds because it contacts nobody; the wait and the failure belong to Ping.
  ASSERT_TRUE(pool.ok()) << pool.error().message;
  auto ping = (*pool)->Ping();
  ASSERT_FALSE(ping.ok());
  EXPECT_EQ(ping.error().message,
            "connection to server at \"127.0.0.1\", port " + port + " failed: timeout expired");
  // The text comes from the client library, as no server reply arrived, so there are no server
  // fields. The failed connection must not be kept as idle either.
  EXPECT_FALSE(ping.error().server.has_value());
  EXPECT_EQ((*pool)->IdleCount(), 0u);
}

// The value is pasted into the connection string as written, quotes included.
struct LimitText {
  const char* value;
  bool accepted;
};

TEST(PoolLimitTest, TheConnectTimeoutIsReadAsLibpqReadsIt) {
  // Blanks around a number are accepted, while an empty value, letters, a trailing unit and a
  // number beyond the int range (99999999999 is above 2147483647) are refused. Zero and negative
  // values are valid and mean no limit to libpq.
  const LimitText cases[] = {{"30", true},  {"0", true},    {"-1", true},  {"' 1 '", true},
                             {"''", false}, {"abc", false}, {"3s", false}, {"99999999999", false}};
  for (const LimitText& c : cases) {
    // Port 1 needs no listener, since the value is judged when the pool is opened, before a
    // connection is tried.
    auto pool = postgres::Pool::Open(std::string("host=127.0.0.1 port=1 connect_timeout=") + c.value);
    EXPECT_EQ(pool.ok(), c.accepted) << c.value;
    if (!pool.ok()) {
      EXPECT_NE(pool.error().message.find("\"connect_timeout\""), std::string::npos) << pool.error().message;
    }
  }
}

}  // namespace
}  // namespace storetest
