#include "postgres/read_only.hpp"

#include "postgres/connection.hpp"
#include "postgres/statement.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ReadOnlyTest = storetest::StoreTest;

TEST_F(ReadOnlyTest, ReadsAndRefusesEveryWrite) {
  Db().Exec("INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football')");
  const char* writes[] = {
      "INSERT INTO mainapp_sport (name, clean_name) VALUES ('Rugby', 'rugby') RETURNING id",
      "UPDATE mainapp_sport SET name = 'Foot' WHERE id = 1 RETURNING id",
      "DELETE FROM mainapp_sport RETURNING id",
  };
  for (const char* write : writes) {
    auto tx = postgres::ReadOnlyTransaction::Begin();
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    postgres::Params one;
    one.Integer(1);
    auto read = tx->Query("SELECT name FROM mainapp_sport WHERE id = $1", one);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(std::string(PQgetvalue(read->get(), 0, 0)), "Football");

    auto refused = tx->Query(write, postgres::Params());
    ASSERT_FALSE(refused.ok()) << write;
    ASSERT_TRUE(refused.error().server.has_value()) << refused.error().message;
    EXPECT_EQ(refused.error().server->sqlState, "25006")
        << refused.error().message;  // read_only_sql_transaction
  }
  EXPECT_EQ(Value("SELECT string_agg(name, ',') FROM mainapp_sport"), "Football");
}

// The transaction ends with it, and its connection goes back to the pool idle (a connection left
// inside a transaction would be dropped), for the next statement of the process.
TEST_F(ReadOnlyTest, EndsItsTransactionAndGivesTheConnectionBack) {
  std::size_t idleDuring = 0;
  {
    auto tx = postgres::ReadOnlyTransaction::Begin();
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    ASSERT_TRUE(tx->Query("SELECT 1", postgres::Params()).ok());
    idleDuring = postgres::pg.psqlConn->IdleCount();
  }
  EXPECT_EQ(postgres::pg.psqlConn->IdleCount(), idleDuring + 1);
  auto state =
      postgres::run("SELECT current_setting('transaction_read_only')", postgres::Params(), PGRES_TUPLES_OK);
  ASSERT_TRUE(state.ok()) << state.error().message;
  EXPECT_EQ(std::string(PQgetvalue(state->get(), 0, 0)), "off");
}

}  // namespace
