#pragma once

#include "postgres/store.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace storetest {

// Points the POSTGRES_* variables at the test cluster and opens the store once per binary, as
// the program does once per process.
inline void OpenStoreOnce() {
  static const bool opened = [] {
    for (const auto& [name, value] : support::PostgresServer::Get().Env()) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    postgres::init();
    return true;
  }();
  (void)opened;
}

// Every test starts from the empty tables of the schema fixture.
class StoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OpenStoreOnce(); }
  void SetUp() override { Db().ResetSchema(); }

  static support::PostgresServer& Db() { return support::PostgresServer::Get(); }

  // The single value of a one-row, one-column query.
  std::optional<std::string> Value(const std::string& sql) {
    auto rows = Db().Query(sql);
    if (rows.size() != 1 || rows[0].size() != 1) {
      ADD_FAILURE() << "expected one value from: " << sql << " (got " << rows.size() << " rows)";
      return std::nullopt;
    }
    return rows[0][0];
  }

  // The elements of a text array column, NULL elements as absent; absent for a NULL array.
  std::optional<std::vector<std::optional<std::string>>> ArrayColumn(const std::string& table,
                                                                     const std::string& column,
                                                                     std::int64_t id) {
    auto isNull = Value("SELECT " + column + " IS NULL FROM " + table + " WHERE id = " + std::to_string(id));
    if (!isNull || *isNull == "t") {
      return std::nullopt;
    }
    auto rows = Db().Query("SELECT e FROM " + table + ", unnest(" + column +
                           ") WITH ORDINALITY AS u(e, i) WHERE id = " + std::to_string(id) + " ORDER BY i");
    std::vector<std::optional<std::string>> out;
    for (auto& row : rows) {
      out.push_back(row[0]);
    }
    return out;
  }
};

}  // namespace storetest
