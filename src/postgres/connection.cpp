#include "postgres/connection.hpp"

#include "limits/limits.hpp"
#include "log/logger.hpp"
#include "postgres/store.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace postgres {

Postgres pg;

namespace {

// Read by init on the main thread; no thread of the program changes the environment.
std::string getEnv(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return v == nullptr ? std::string() : std::string(v);
}

bool needsQuotes(std::string_view value) {
  if (value.empty()) {
    return true;
  }
  for (char c : value) {
    // libpq ends an unquoted value at any isspace() character.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\'' || c == '\\') {
      return true;
    }
  }
  return false;
}

// Variables that libpq reads although no keyword of a connection string stands for them: the
// service's name and where its file is, and three settings that it sends to the server for the
// session (date style, time zone, planner). Naming the keywords cannot neutralise them.
constexpr const char* unkeyedLibpqVariables[] = {"PGSERVICE",   "PGSERVICEFILE", "PGSYSCONFDIR",
                                                 "PGDATESTYLE", "PGTZ",          "PGGEQO"};

// The keywords whose value is ours rather than the one libpq takes when nothing names them.
struct Keyword {
  const char* name;
  std::string value;
};

std::vector<Keyword> ownKeywords(long connectTimeoutSeconds) {
  return {
      // Every text that the program sends and reads is UTF-8, whatever the database's encoding.
      {"client_encoding", "UTF8"},
      // An empty password means none, not one from ~/.pgpass: no file can exist below /dev/null.
      {"passfile", "/dev/null/pgpass"},
      // TLS is off, and so is GSSAPI encryption, which libpq would otherwise try whenever the
      // environment holds a Kerberos ticket.
      {"gssencmode", "disable"},
      // A server that takes the connection and never answers the login ends the attempt; a
      // slow statement is not bounded.
      {"connect_timeout", std::to_string(connectTimeoutSeconds)},
      // A server that vanished (host down, cable cut) is noticed within two minutes: probes after
      // a minute of silence, then every 10 s, and unacknowledged data for 120 s ends it too. The
      // server's kernel answers probes while a long statement runs, so slow work goes on.
      {"keepalives", "1"},
      {"keepalives_idle", "60"},
      {"keepalives_interval", "10"},
      {"keepalives_count", "6"},
      {"tcp_user_timeout", "120000"},
  };
}

bool namedIn(const PQconninfoOption* parsed, std::string_view keyword) {
  for (const PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && keyword == o->keyword) {
      return true;
    }
  }
  return false;
}

}  // namespace

void forgetUnkeyedLibpqVariables() {
  for (const char* name : unkeyedLibpqVariables) {
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe): on the main thread, before the pool exists
  }
}

utils::Result<std::string> connectionString(const std::string& psqlInfo, long connectTimeoutSeconds) {
  using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;
  char* err = nullptr;
  Options parsed(PQconninfoParse(psqlInfo.c_str(), &err), PQconninfoFree);
  if (parsed == nullptr) {
    // The message names a keyword or a position, never the text of a value.
    std::string message = err != nullptr ? trimErrorText(err) : "out of memory";
    PQfreemem(err);
    return utils::Error(message);
  }
  // With PGSERVICE naming a service that no file defines, libpq lists no options at all.
  Options defaults(PQconndefaults(), PQconninfoFree);
  if (defaults == nullptr) {
    return utils::Error("libpq cannot list its connection options");
  }
  const std::vector<Keyword> own = ownKeywords(connectTimeoutSeconds);
  std::string out = psqlInfo;
  auto append = [&out](std::string_view name, std::string_view value) {
    out += fmt::format(" {}={}", name, quoteConnValue(value));
  };
  for (const Keyword& k : own) {
    if (!namedIn(parsed.get(), k.name)) {
      append(k.name, k.value);
    }
  }
  for (const PQconninfoOption* o = defaults.get(); o->keyword != nullptr; ++o) {
    const std::string_view name = o->keyword;
    // An empty service is looked up like any other name, and found nowhere: that variable is
    // removed from the environment instead.
    if (o->envvar == nullptr || name == "service" || namedIn(parsed.get(), name) ||
        std::any_of(own.begin(), own.end(), [&](const Keyword& k) { return name == k.name; })) {
      continue;
    }
    append(name, o->compiled != nullptr ? o->compiled : "");
  }
  return out;
}

std::string quoteConnValue(std::string_view value) {
  if (!needsQuotes(value)) {
    return std::string(value);
  }
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '\'';
  return out;
}

std::string buildPsqlInfo(std::string_view host, std::int64_t port, std::string_view username,
                          std::string_view password, std::string_view database) {
  return fmt::format("host={} port={} user={} password={} dbname={} sslmode=disable", quoteConnValue(host),
                     port, quoteConnValue(username), quoteConnValue(password), quoteConnValue(database));
}

utils::Status Open() {
  pg.host = getEnv("POSTGRES_HOST");
  // The port is converted before the other variables are read.
  utils::Result<std::int64_t> port = utils::TryAtoI(getEnv("POSTGRES_PORT"));
  if (!port) {
    return std::move(port).error();
  }
  pg.port = *port;
  pg.username = getEnv("POSTGRES_USERNAME");
  pg.password = getEnv("POSTGRES_PASSWORD");
  pg.database = getEnv("POSTGRES_DATABASE");
  pg.psqlInfo = buildPsqlInfo(pg.host, pg.port, pg.username, pg.password, pg.database);

  // Only the main thread runs yet, so the environment can change; from here on every thread
  // that opens a connection only reads it.
  forgetUnkeyedLibpqVariables();
  auto conninfo = connectionString(pg.psqlInfo, limits::runLimits.databaseConnectTimeoutSeconds);
  if (!conninfo) {
    return utils::Error(fmt::format("error while opening pg connection : {}", conninfo.error().message));
  }
  auto pool = Pool::Open(std::move(*conninfo));
  if (!pool) {
    return utils::Error(fmt::format("error while opening pg connection : {}", pool.error().message));
  }
  pg.psqlConn = std::move(*pool);

  auto ping = pg.psqlConn->Ping();
  if (!ping) {
    return utils::Error(fmt::format("error while pinging pg server : {}", ping.error().message));
  }
  pg.isConnected = true;
  return utils::Status();
}

void init() {
  if (utils::Status opened = Open(); !opened) {
    logging::Fatal(opened.error().message);
  }
}

void Close() {
  if (!pg.isConnected.exchange(false)) {
    return;
  }
  // libpq's PQfinish reports nothing, so closing cannot fail and there is no fatal line to write.
  pg.psqlConn->Close();
}

}  // namespace postgres
