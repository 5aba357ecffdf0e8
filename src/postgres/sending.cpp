#include "postgres/sending.hpp"

#include "postgres/store.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace postgres {
namespace {

// A sender raises `sending` and then reads `halted`; Halt sets `halted` and then reads `sending`.
// Both in the single order of sequentially consistent operations: either the sender sees the
// halt and sends nothing, or Halt sees the send under way and lets it end.
std::atomic<bool> halted{false};
std::atomic<int> sending{0};

[[noreturn]] void waitForTheEnd() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

// Held for the time it takes to hand one statement to the socket.
class Sending {
 public:
  Sending() {
    sending.fetch_add(1);
    if (halted.load()) {
      sending.fetch_sub(1);
      waitForTheEnd();
    }
  }
  ~Sending() { sending.fetch_sub(1); }
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;
};

// What PQexec and its kin do once the statement is sent: the last result, or the first that
// ends the exchange.
PgResult lastResult(PGconn* conn) {
  PgResult last;
  while (PGresult* next = PQgetResult(conn)) {
    last.reset(next);
    const ExecStatusType status = PQresultStatus(next);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
        PQstatus(conn) == CONNECTION_BAD) {
      break;
    }
  }
  return last;
}

// Hands one statement to the socket with send (a PQsend* call) under the guard, then waits for
// its results outside it.
template <typename Send>
PgResult sendThenWait(PGconn* conn, Send send) {
  {
    const Sending guard;
    if (send() == 0) {
      return nullptr;
    }
  }
  return lastResult(conn);
}

}  // namespace

void Halt() {
  halted.store(true);
  // A send under way takes a moment, unless the server stopped reading: then a second at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (sending.load() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

PgResult exec(PGconn* conn, const char* sql) {
  return sendThenWait(conn, [&] { return PQsendQuery(conn, sql); });
}

PgResult execParams(PGconn* conn, const char* sql, int n, const char* const* values) {
  return sendThenWait(conn,
                      [&] { return PQsendQueryParams(conn, sql, n, nullptr, values, nullptr, nullptr, 0); });
}

PgResult execPrepared(PGconn* conn, const char* name, int n, const char* const* values) {
  return sendThenWait(conn, [&] { return PQsendQueryPrepared(conn, name, n, values, nullptr, nullptr, 0); });
}

PgResult prepare(PGconn* conn, const char* name, const char* sql, int n) {
  return sendThenWait(conn, [&] { return PQsendPrepare(conn, name, sql, n, nullptr); });
}

}  // namespace postgres
