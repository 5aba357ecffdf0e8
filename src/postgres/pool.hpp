#pragma once

#include "utils/result.hpp"

#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace postgres {

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

struct PgConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;

// libpq's error text on one line: without the line feed it ends with, and with each inner line
// break (and the tabs that indent libpq's continuation lines) made one blank, so that the text
// fits the one log line that carries it.
std::string trimErrorText(const char* text);

class Pool;

// A pooled connection and what its server session keeps from one statement to the next.
struct Session {
  PgConn conn;
  // The statements prepared in this session: the address of each statement's text and the name
  // it was prepared under. They end with the session, so a new session starts with none.
  std::vector<std::pair<const char*, std::string>> prepared;
};

// One connection taken from the pool for one statement; it goes back to the idle stack when the
// lease ends, unless the server dropped it meanwhile.
class Lease {
 public:
  Lease(Pool* pool, Session session) : pool_(pool), session_(std::move(session)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept = delete;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  PGconn* Connection() const { return session_.conn.get(); }
  Session& PooledSession() { return session_; }

 private:
  Pool* pool_;
  Session session_;
};

// Connections to one server, opened on demand and reused when idle, with no limit on how many are
// open. Safe for many threads: the lock guards the idle stack only and is never held while a
// connection is opened or a statement runs.
class Pool {
 public:
  // Checks the connection string without contacting the server.
  static utils::Result<std::unique_ptr<Pool>> Open(std::string conninfo);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle connection that still looks alive, or a new one; fails with libpq's text when a new
  // connection cannot be made, and once the pool is closed.
  utils::Result<Lease> Acquire();
  // Takes or opens one connection and checks that the server answers a statement.
  utils::Status Ping();
  // Closes every idle connection and refuses new leases; connections still leased are closed when
  // they come back.
  void Close();

  std::size_t IdleCount() const;

 private:
  friend class Lease;
  explicit Pool(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  void GiveBack(Session session);

  const std::string conninfo_;
  mutable std::mutex mutex_;
  std::vector<Session> idle_;
  bool closed_ = false;
};

}  // namespace postgres
