#include "postgres/read_only.hpp"

#include "postgres/connection.hpp"
#include "postgres/sending.hpp"

#include <string>
#include <vector>

namespace postgres {

utils::Result<ReadOnlyTransaction> ReadOnlyTransaction::Begin() {
  if (pg.psqlConn == nullptr) {
    return utils::Error("the database pool is not open");
  }
  auto lease = pg.psqlConn->Acquire();
  if (!lease) {
    return std::move(lease).error();
  }
  // One snapshot for all the queries, so that the parts of a report agree with each other.
  PgResult res = exec(lease->Connection(), "BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  if (res == nullptr || PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    return errorOf(res.get(), lease->Connection());
  }
  return ReadOnlyTransaction(std::move(*lease));
}

ReadOnlyTransaction::~ReadOnlyTransaction() {
  // A moved-from transaction holds no connection.
  if (lease_ && lease_->Connection() != nullptr) {
    // A connection whose rollback failed is not idle, and the pool drops it.
    PgResult res = exec(lease_->Connection(), "ROLLBACK");
  }
}

utils::Result<PgResult> ReadOnlyTransaction::Query(const char* sql, const Params& params) {
  std::vector<const char*> values;
  for (const auto& v : params.Values()) {
    values.push_back(v ? v->c_str() : nullptr);
  }
  PGconn* conn = lease_->Connection();
  PgResult res = execParams(conn, sql, static_cast<int>(values.size()), values.data());
  if (res == nullptr || PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
    return errorOf(res.get(), conn);
  }
  return res;
}

}  // namespace postgres
