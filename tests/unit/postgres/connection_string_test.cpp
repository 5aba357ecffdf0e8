/*
 * Checks how connection settings become a libpq connection string. quoteConnValue is compared with
 * exact expected texts, and buildPsqlInfo both with one full string and by a round trip:
 * parseWithLibpq hands the string to libpq's own parser and returns what it understood. Nothing
 * here connects to a server.
 */
#include "postgres/connection.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <string>

namespace postgres {
namespace {

// What libpq itself reads back from a connection string: keyword to value.
std::map<std::string, std::string> parseWithLibpq(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  std::map<std::string, std::string> out;
  if (options == nullptr) {
    // err can be null even on failure, when libpq runs out of memory, and streaming a null char
    // pointer is undefined.
    ADD_FAILURE() << "libpq refused the connection string: " << (err != nullptr ? err : "");
    PQfreemem(err);
    return out;
  }
  // The array has no count; an entry with a null keyword ends it.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // libpq lists every keyword it knows. A null val means the string did not set it, so it stays
    // out of the map.
    if (o->val != nullptr) {
      out[o->keyword] = o->val;
    }
  }
  // The map holds its own copies of the texts, so the array can be freed before returning.
  PQconninfoFree(options);
  return out;
}

struct QuoteCase {
  const char* value;
  const char* quoted;
};

class QuoteConnValueTest : public testing::TestWithParam<QuoteCase> {};

// Blanks, single quotes, backslashes and the empty value call for quotes; "=", ";", double quotes
// and accented letters do not. Inside the quotes a backslash goes before each single quote and
// backslash, so it's becomes 'it\'s'.
TEST_P(QuoteConnValueTest, QuotesOnlyWhatLibpqWouldMisread) {
  EXPECT_EQ(quoteConnValue(GetParam().value), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(Values, QuoteConnValueTest,
                         testing::Values(QuoteCase{"localhost", "localhost"},
                                         QuoteCase{"s3cr=t;x", "s3cr=t;x"}, QuoteCase{"", "''"},
                                         QuoteCase{"pa ss", "'pa ss'"}, QuoteCase{"tab\there", "'tab\there'"},
                                         QuoteCase{"l\nf", "'l\nf'"}, QuoteCase{"it's", "'it\\'s'"},
                                         QuoteCase{"back\\slash", "'back\\\\slash'"}, QuoteCase{"'", "'\\''"},
                                         QuoteCase{"\\", "'\\\\'"}, QuoteCase{"\"dq\"", "\"dq\""},
                                         QuoteCase{"été", "été"}));

TEST(BuildPsqlInfoTest, PlainValuesGiveTheFormatUnchanged) {
  EXPECT_EQ(buildPsqlInfo("db.internal", 5432, "app", "secret", "catalogue"),
            "host=db.internal port=5432 user=app password=secret dbname=catalogue sslmode=disable");
}

struct Settings {
  const char* host;
  std::int64_t port;
  const char* user;
  const char* password;
  const char* database;
};

class PsqlInfoRoundTripTest : public testing::TestWithParam<Settings> {};

// libpq must read every value back exactly, whatever it holds; an empty user in particular must
// not swallow the password keyword.
TEST_P(PsqlInfoRoundTripTest, LibpqReadsEveryValueBack) {
  // Parsing leaves the port as text without a range check, so 0 and -1 must come back like any
  // other value. A password such as "password=y dbname=z" must stay one value and not set dbname.
  const Settings& s = GetParam();
  auto parsed = parseWithLibpq(buildPsqlInfo(s.host, s.port, s.user, s.password, s.database));
  EXPECT_EQ(parsed["host"], s.host);
  EXPECT_EQ(parsed["port"], std::to_string(s.port));
  EXPECT_EQ(parsed["user"], s.user);
  EXPECT_EQ(parsed["password"], s.password);
  EXPECT_EQ(parsed["dbname"], s.database);
  EXPECT_EQ(parsed["sslmode"], "disable");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PsqlInfoRoundTripTest,
    testing::Values(Settings{"127.0.0.1", 5432, "app", "secret", "catalogue"},
                    Settings{"127.0.0.1", 5432, "", "secret", "catalogue"}, Settings{"", 0, "", "", ""},
                    Settings{"127.0.0.1", 5432, "app", "pa ss'wo\\rd", "my db"},
                    Settings{"127.0.0.1", -1, "user=x", "password=y dbname=z", "'"},
                    Settings{"/var/run/postgresql", 5433, "app", "\\'\\'", "trailing\\"}));

}  // namespace
}  // namespace postgres
