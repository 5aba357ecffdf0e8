#pragma once

#include "postgres/pool.hpp"
#include "utils/datetime.hpp"
#include "utils/result.hpp"
#include "utils/text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace postgres {

// Positional parameters in text format; an absent value is sent as NULL.
class Params {
 public:
  Params& Text(const std::string& v);
  Params& Integer(std::int64_t v);
  Params& Null();
  Params& OptText(const utils::OptionalString& v);
  // A trace column's value: whatever message it holds, the password of any URL in it is hidden.
  Params& OptTrace(const utils::OptionalString& v);
  Params& OptInt(const utils::OptionalInt& v);
  // 0 means "none" for the ids of teams and players.
  Params& IdOrNull(std::int64_t id);
  Params& List(const std::vector<std::string>& v);
  Params& OptList(const utils::OptionalList& v);
  Params& OptTime(const std::optional<utils::DateTime>& v);

  const std::vector<std::optional<std::string>>& Values() const { return values_; }

 private:
  std::vector<std::optional<std::string>> values_;
};

// The client's error for a failed statement: for a server error "ERROR: <primary message>
// (SQLSTATE <code>)" with the server's fields kept, otherwise libpq's own text.
utils::Error errorOf(const PGresult* res, PGconn* conn);

// How the server plans a statement with parameters: once per session, the plan kept for every
// later execution, or at each execution with its values, for a statement whose good plan
// depends on them.
enum class Planning { oncePerSession, withEachValues };

// Runs one statement on a pooled connection; a result whose status is not `expected` (tuples for
// queries and RETURNING, a command status for UPDATE) is the client's error.
utils::Result<PgResult> run(const char* sql, const Params& params, ExecStatusType expected,
                            Planning planning = Planning::oncePerSession);

// The rows affected by an UPDATE.
utils::Result<std::int64_t> rowsAffected(const PGresult* res);

// Runs an INSERT that ends in RETURNING id and sets id from its first row; a failed statement or
// scan gives the client's error unchanged and leaves id as it was.
utils::Status runReturningId(const char* sql, const Params& params, std::int64_t& id);

// Reads the columns of one row left to right into their targets; the first failure is kept and
// every later read is skipped.
class RowScanner {
 public:
  RowScanner(const PGresult* res, int row) : res_(res), row_(row) {}

  void Integer(std::int64_t& out);
  void Text(std::string& out);
  void OptInt(utils::OptionalInt& out);
  void OptText(utils::OptionalString& out);
  // NULL gives an empty list; a NULL element is a failure.
  void List(std::vector<std::string>& out);

  bool Succeeded() const { return !error_.has_value(); }
  const utils::Error& Failure() const { return *error_; }

 private:
  // The column to read next, or -1 after a failure or past the last column.
  int Take(bool required);
  void Fail(int column, const std::string& why);
  // The column's text as an integer; nothing, after a failure, when it is not one.
  std::optional<std::int64_t> IntegerAt(int column);

  const PGresult* res_;
  int row_;
  int next_ = 0;
  std::optional<utils::Error> error_;
};

// "error while scanning row from postgres : <why>", for a row whose scan failed.
utils::Error scanFailure(const RowScanner& scan);

// Reads every row of a result into a record of its own with read(scanner, record), appended to
// out in the result's order; the first row that does not scan fails them all.
template <typename Record, typename Read>
utils::Status scanRows(const PGresult* res, std::vector<Record>& out, Read read) {
  const int rows = PQntuples(res);
  for (int row = 0; row < rows; ++row) {
    RowScanner scan(res, row);
    Record record{};
    read(scan, record);
    if (!scan.Succeeded()) {
      return scanFailure(scan);
    }
    out.push_back(std::move(record));
  }
  return utils::Status();
}

// Decimal signed 64-bit text, the whole of it.
std::optional<std::int64_t> parseInt64(std::string_view s);

}  // namespace postgres
