#pragma once

#include "postgres/pool.hpp"
#include "postgres/statement.hpp"
#include "utils/result.hpp"

#include <optional>

namespace postgres {

// One pooled connection held for a read-only transaction: every query sees the same snapshot, and
// the server refuses any write (SQLSTATE 25006). For reports on the catalogue, which must change
// nothing; the jobs never use it.
class ReadOnlyTransaction {
 public:
  // On the pool that init opened.
  static utils::Result<ReadOnlyTransaction> Begin();
  ReadOnlyTransaction(ReadOnlyTransaction&&) noexcept = default;
  ReadOnlyTransaction& operator=(ReadOnlyTransaction&&) = delete;
  ReadOnlyTransaction(const ReadOnlyTransaction&) = delete;
  ReadOnlyTransaction& operator=(const ReadOnlyTransaction&) = delete;
  // Rolls back, which ends a read-only transaction as well as a commit would.
  ~ReadOnlyTransaction();

  // A statement that gives rows; any other outcome is the client's error.
  utils::Result<PgResult> Query(const char* sql, const Params& params);

 private:
  explicit ReadOnlyTransaction(Lease lease) : lease_(std::move(lease)) {}
  std::optional<Lease> lease_;
};

}  // namespace postgres
