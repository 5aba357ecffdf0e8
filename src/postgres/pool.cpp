#include "postgres/pool.hpp"

#include "postgres/sending.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <system_error>
#include <utility>

namespace postgres {
namespace {

// NOTICE and WARNING messages belong to the server's log, not to our standard error.
void ignoreNotice(void* /*arg*/, const char* /*message*/) {}

// An idle connection has nothing to read: input or a hang-up means the server ended the session
// (shutdown, terminated backend) and the connection would fail the next statement.
bool looksAlive(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
    return false;
  }
  pollfd p{};
  p.fd = PQsocket(conn);
  p.events = POLLIN;
  if (p.fd < 0) {
    return false;
  }
  return poll(&p, 1, 0) == 0;
}

// libpq's SCRAM login runs 4,096 HMAC rounds, and on each of them OpenSSL looks the digest up in
// the thread's default library context, under a lock and a reference count that every thread
// shares. With 50 workers logging in at once, that contention costs more than the hashing. While
// one login runs, its thread looks digests up in a context of its own; nothing that libpq takes
// from OpenSSL outlives the login (the session never uses TLS), so the context ends with it. If
// it cannot be made, the login runs in the shared context.
class PrivateCryptoContext {
 public:
  PrivateCryptoContext() : context_(OSSL_LIB_CTX_new()) {
    if (context_ == nullptr) {
      return;
    }
    provider_ = OSSL_PROVIDER_load(context_, "default");
    if (provider_ == nullptr) {
      OSSL_LIB_CTX_free(context_);
      context_ = nullptr;
      return;
    }
    previous_ = OSSL_LIB_CTX_set0_default(context_);
  }
  ~PrivateCryptoContext() {
    if (context_ == nullptr) {
      return;
    }
    OSSL_LIB_CTX_set0_default(previous_);
    OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(context_);
  }
  PrivateCryptoContext(const PrivateCryptoContext&) = delete;
  PrivateCryptoContext& operator=(const PrivateCryptoContext&) = delete;

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* provider_ = nullptr;
  OSSL_LIB_CTX* previous_ = nullptr;
};

// libpq's own text when the limit passes. libpq has written what it says about the addresses it
// gave up on, and may have begun the line of the current one, which then lacks only its reason.
utils::Error timedOut(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  if (!text.empty() && text.back() != '\n') {
    text += "timeout expired";
  } else {
    text += fmt::format("connection to server at \"{}\", port {} failed: timeout expired", PQhost(conn),
                        PQport(conn));
  }
  return utils::Error(trimErrorText(text.c_str()));
}

// Opens a connection the way PQconnectdb does, with our notice processor in place from the start:
// a server may send a notice, or the error that comes before it closes the session, in the same
// read as the end of the login, and libpq hands that to the connection's processor while it is
// still logging in. The limit bounds the whole attempt, every address of the host included.
utils::Result<PgConn> connect(const std::string& conninfo, std::optional<std::chrono::seconds> limit) {
  PrivateCryptoContext crypto;
  PgConn conn(PQconnectStart(conninfo.c_str()));
  if (conn == nullptr) {
    return utils::Error("out of memory");
  }
  PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
  if (PQstatus(conn.get()) == CONNECTION_BAD) {
    return conn;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  // Before the first PQconnectPoll the socket is waited on as if it had asked for writing.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    int waitMs = -1;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return timedOut(conn.get());
      }
      waitMs = static_cast<int>(left.count());
    }
    // libpq may move to another socket (another address of the host) between two calls.
    pollfd p{};
    p.fd = PQsocket(conn.get());
    p.events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (p.fd < 0) {
      break;  // the connection is bad, and libpq's text says why
    }
    const int ready = poll(&p, 1, waitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      continue;
    }
    if (ready < 0) {
      return utils::Error(fmt::format("waiting for the server: {}",
                                      std::error_code(errno, std::generic_category()).message()));
    }
    state = PQconnectPoll(conn.get());
  }
  return conn;
}

// connect_timeout as libpq reads it: an int that strtol takes, blanks around it allowed; no limit
// when zero or less, and two seconds at the least.
utils::Result<std::optional<std::chrono::seconds>> connectLimit(const PQconninfoOption* options) {
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) != "connect_timeout" || o->val == nullptr) {
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(o->val, &end, 10);
    while (end != o->val && utils::ascii::IsCSpace(*end)) {
      ++end;
    }
    if (end == o->val || *end != '\0' || errno != 0 || seconds != static_cast<int>(seconds)) {
      return utils::Error(
          fmt::format("invalid integer value \"{}\" for connection option \"connect_timeout\"", o->val));
    }
    if (seconds <= 0) {
      return std::optional<std::chrono::seconds>();
    }
    return std::optional<std::chrono::seconds>(std::chrono::seconds(std::max(seconds, 2L)));
  }
  return std::optional<std::chrono::seconds>();
}

}  // namespace

std::string trimErrorText(const char* text) {
  std::string_view s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') {
      out += s[i];
      continue;
    }
    while (i + 1 < s.size() &&
           (s[i + 1] == '\n' || s[i + 1] == '\r' || s[i + 1] == '\t' || s[i + 1] == ' ')) {
      ++i;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
      out.pop_back();
    }
    out += ' ';
  }
  return out;
}

Lease::~Lease() {
  if (session_.conn != nullptr) {
    pool_->GiveBack(std::move(session_));
  }
}

utils::Result<std::unique_ptr<Pool>> Pool::Open(std::string conninfo) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  if (options == nullptr) {
    // The message names a keyword or a position, never the text of a value.
    std::string message = err != nullptr ? trimErrorText(err) : "out of memory";
    PQfreemem(err);
    return utils::Error(message);
  }
  auto limit = connectLimit(options);
  PQconninfoFree(options);
  if (!limit) {
    return std::move(limit).error();
  }
  return std::unique_ptr<Pool>(new Pool(std::move(conninfo), *limit));
}

Pool::~Pool() {
  Close();
}

utils::Result<Lease> Pool::Acquire() {
  for (;;) {
    Session session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) {
        return utils::Error("the database pool is closed");
      }
      if (idle_.empty()) {
        break;
      }
      session = std::move(idle_.back());
      idle_.pop_back();
    }
    if (looksAlive(session.conn.get())) {
      return Lease(this, std::move(session));
    }
  }
  auto conn = connect(conninfo_, connectLimit_);
  if (!conn) {
    return std::move(conn).error();
  }
  if (PQstatus(conn->get()) != CONNECTION_OK) {
    return utils::Error(trimErrorText(PQerrorMessage(conn->get())));
  }
  return Lease(this, Session{std::move(*conn), {}});
}

utils::Status Pool::Ping() {
  auto lease = Acquire();
  if (!lease) {
    return lease.error();
  }
  // The empty statement reaches the server and back without touching any table.
  PgResult res = exec(lease->Connection(), "");
  if (res == nullptr) {
    return utils::Error(trimErrorText(PQerrorMessage(lease->Connection())));
  }
  if (PQresultStatus(res.get()) != PGRES_EMPTY_QUERY) {
    return utils::Error(trimErrorText(PQresultErrorMessage(res.get())));
  }
  return utils::Status();
}

void Pool::Close() {
  std::vector<Session> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    closing.swap(idle_);
  }
  // PQfinish happens outside the lock: it writes to the socket.
  closing.clear();
}

std::size_t Pool::IdleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

void Pool::GiveBack(Session session) {
  PGconn* conn = session.conn.get();
  if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
    return;  // dropped by the server, or left in a state a statement must not inherit
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      idle_.push_back(std::move(session));
      return;
    }
  }
  // A closed pool keeps nothing: the connection is finished here, outside the lock.
}

}  // namespace postgres
