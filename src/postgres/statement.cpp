#include "postgres/statement.hpp"

#include "postgres/array_literal.hpp"
#include "postgres/connection.hpp"
#include "postgres/sending.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace postgres {

// PostgreSQL refuses invalid UTF-8 and cuts a text at NUL: whatever reached a record from
// outside (a redirect target in an error message, a byte of a link) is repaired here, once.
Params& Params::Text(const std::string& v) {
  values_.emplace_back(utils::RepairUtf8(v));
  return *this;
}

Params& Params::Integer(std::int64_t v) {
  values_.emplace_back(std::to_string(v));
  return *this;
}

Params& Params::Null() {
  values_.emplace_back(std::nullopt);
  return *this;
}

Params& Params::OptText(const utils::OptionalString& v) {
  return v ? Text(*v) : Null();
}

Params& Params::OptTrace(const utils::OptionalString& v) {
  return v ? Text(url::Redacted(*v)) : Null();
}

Params& Params::OptInt(const utils::OptionalInt& v) {
  return v ? Integer(*v) : Null();
}

Params& Params::IdOrNull(std::int64_t id) {
  return id != 0 ? Integer(id) : Null();
}

Params& Params::List(const std::vector<std::string>& v) {
  return Text(arrayLiteral(v));
}

Params& Params::OptList(const utils::OptionalList& v) {
  return v ? List(*v) : Null();
}

Params& Params::OptTime(const std::optional<utils::DateTime>& v) {
  return v ? Text(utils::PostgresTimestamp(*v)) : Null();
}

utils::Error errorOf(const PGresult* res, PGconn* conn) {
  if (res == nullptr) {
    return utils::Error(trimErrorText(PQerrorMessage(conn)));
  }
  const char* sqlState = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  // Errors that libpq makes itself (a lost connection, for one) carry no SQLSTATE.
  if (sqlState == nullptr || primary == nullptr) {
    std::string message = trimErrorText(PQresultErrorMessage(res));
    if (message.empty()) {
      message = trimErrorText(PQerrorMessage(conn));
    }
    if (message.empty()) {
      message = fmt::format("unexpected result status {}", PQresStatus(PQresultStatus(res)));
    }
    return utils::Error(message);
  }
  // One line, without the DETAIL and HINT lines of libpq's text, so that it fits a log line.
  const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
  std::string message =
      fmt::format("{}: {} (SQLSTATE {})", severity != nullptr ? severity : "ERROR", primary, sqlState);
  return utils::Error(std::move(message), utils::ServerError{sqlState, primary});
}

namespace {

// Statements that run once per item (inserts, updates, upserts, the team lookup) are prepared
// once per session, so that the server parses and plans each of them once per session instead of
// on every item. Each statement text gets one name, the same in every session.
class StatementNames {
 public:
  std::string NameOf(const char* sql) {
    std::lock_guard lock(mutex_);
    auto it = names_.find(sql);
    if (it == names_.end()) {
      it = names_.emplace(sql, "sportscrape_" + std::to_string(names_.size() + 1)).first;
    }
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> names_;
};

StatementNames& statementNames() {
  static StatementNames names;
  return names;
}

constexpr const char* undefinedStatement = "26000";

bool isUndefinedStatement(const PGresult* res) {
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr && std::string_view(state) == undefinedStatement;
}

// The name the statement is prepared under in this session; it is prepared first unless the
// session has it already. The session's list is looked up by the text's address, so the shared
// names are consulted once per statement and session. No types are given, so the server infers
// each parameter's type from the statement, as it does for a one-off statement.
utils::Result<std::string> prepared(Session& session, const char* sql, int nParams) {
  for (const auto& [text, name] : session.prepared) {
    if (text == sql) {
      return name;
    }
  }
  std::string name = statementNames().NameOf(sql);
  // The same text at another address is the same statement.
  for (const auto& entry : session.prepared) {
    if (entry.second == name) {
      session.prepared.emplace_back(sql, name);
      return name;
    }
  }
  PGconn* conn = session.conn.get();
  PgResult res = prepare(conn, name.c_str(), sql, nParams);
  if (res == nullptr || PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    return errorOf(res.get(), conn);
  }
  session.prepared.emplace_back(sql, name);
  return name;
}

void forgetPrepared(Session& session, const std::string& name) {
  std::erase_if(session.prepared, [&](const auto& entry) { return entry.second == name; });
}

}  // namespace

utils::Result<PgResult> run(const char* sql, const Params& params, ExecStatusType expected,
                            Planning planning) {
  if (pg.psqlConn == nullptr) {
    return utils::Error("the database pool is not open");
  }
  auto lease = pg.psqlConn->Acquire();
  if (!lease) {
    return std::move(lease).error();
  }
  const auto& values = params.Values();
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const auto& v : values) {
    pointers.push_back(v ? v->c_str() : nullptr);
  }
  PGconn* conn = lease->Connection();
  const int n = static_cast<int>(pointers.size());
  PgResult res;
  if (n == 0 || planning == Planning::withEachValues) {
    // The listings run once per job: nothing to gain from preparing them. An unnamed statement
    // is planned with the values it is sent with.
    res = execParams(conn, sql, n, n == 0 ? nullptr : pointers.data());
  } else {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto name = prepared(lease->PooledSession(), sql, n);
      if (!name) {
        return std::move(name).error();
      }
      res = execPrepared(conn, name->c_str(), n, pointers.data());
      // A session that lost its prepared statements (DEALLOCATE, DISCARD) prepares them again,
      // once.
      if (attempt == 0 && isUndefinedStatement(res.get())) {
        forgetPrepared(lease->PooledSession(), *name);
        continue;
      }
      break;
    }
  }
  if (res == nullptr || PQresultStatus(res.get()) != expected) {
    return errorOf(res.get(), conn);
  }
  return res;
}

std::optional<std::int64_t> parseInt64(std::string_view s) {
  std::int64_t v = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return v;
}

utils::Result<std::int64_t> rowsAffected(const PGresult* res) {
  const std::string count = PQcmdTuples(const_cast<PGresult*>(res));
  auto v = parseInt64(count);
  if (!v) {
    return utils::Error(
        fmt::format("no row count in command status \"{}\"", PQcmdStatus(const_cast<PGresult*>(res))));
  }
  return *v;
}

utils::Status runReturningId(const char* sql, const Params& params, std::int64_t& id) {
  auto res = run(sql, params, PGRES_TUPLES_OK);
  if (!res) {
    return std::move(res).error();
  }
  std::int64_t returned = 0;
  RowScanner scan(res->get(), 0);
  scan.Integer(returned);
  if (!scan.Succeeded()) {
    return scan.Failure();
  }
  id = returned;
  return utils::Status();
}

utils::Error scanFailure(const RowScanner& scan) {
  return utils::Error(fmt::format("error while scanning row from postgres : {}", scan.Failure().message));
}

void RowScanner::Fail(int column, const std::string& why) {
  error_ = utils::Error(fmt::format("column {} ({}): {}", column + 1, PQfname(res_, column), why));
}

int RowScanner::Take(bool required) {
  if (error_) {
    return -1;
  }
  const int column = next_++;
  if (row_ >= PQntuples(res_)) {
    error_ = utils::Error("no rows in result set");
    return -1;
  }
  if (column >= PQnfields(res_)) {
    error_ = utils::Error(fmt::format("expected more than {} columns", PQnfields(res_)));
    return -1;
  }
  if (required && PQgetisnull(res_, row_, column)) {
    Fail(column, "NULL in a required column");
    return -1;
  }
  return column;
}

std::optional<std::int64_t> RowScanner::IntegerAt(int column) {
  const char* text = PQgetvalue(res_, row_, column);
  auto v = parseInt64(text);
  if (!v) {
    Fail(column, fmt::format("\"{}\" is not an integer", text));
  }
  return v;
}

void RowScanner::Integer(std::int64_t& out) {
  const int c = Take(true);
  if (c < 0) {
    return;
  }
  if (auto v = IntegerAt(c)) {
    out = *v;
  }
}

void RowScanner::Text(std::string& out) {
  const int c = Take(true);
  if (c < 0) {
    return;
  }
  out.assign(PQgetvalue(res_, row_, c), PQgetlength(res_, row_, c));
}

void RowScanner::OptInt(utils::OptionalInt& out) {
  const int c = Take(false);
  if (c < 0) {
    return;
  }
  if (PQgetisnull(res_, row_, c)) {
    out.reset();
    return;
  }
  if (auto v = IntegerAt(c)) {
    out = *v;
  }
}

void RowScanner::OptText(utils::OptionalString& out) {
  const int c = Take(false);
  if (c < 0) {
    return;
  }
  if (PQgetisnull(res_, row_, c)) {
    out.reset();
    return;
  }
  out.emplace(PQgetvalue(res_, row_, c), PQgetlength(res_, row_, c));
}

void RowScanner::List(std::vector<std::string>& out) {
  const int c = Take(false);
  if (c < 0) {
    return;
  }
  out.clear();
  if (PQgetisnull(res_, row_, c)) {
    return;
  }
  auto parsed = parseArrayLiteral(std::string_view(PQgetvalue(res_, row_, c), PQgetlength(res_, row_, c)));
  if (!parsed) {
    Fail(c, parsed.error().message);
    return;
  }
  for (auto& element : *parsed) {
    if (!element) {
      out.clear();
      Fail(c, "NULL element in a text array");
      return;
    }
    out.push_back(std::move(*element));
  }
}

}  // namespace postgres
