#include "postgres/connection.hpp"

#include "log/logger.hpp"
#include "postgres/store.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cstdlib>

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

}  // namespace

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

void init() {
  pg.host = getEnv("POSTGRES_HOST");
  // The port is converted before the other variables are read: a bad port stops the process here.
  pg.port = utils::AtoI(getEnv("POSTGRES_PORT"));
  pg.username = getEnv("POSTGRES_USERNAME");
  pg.password = getEnv("POSTGRES_PASSWORD");
  pg.database = getEnv("POSTGRES_DATABASE");
  pg.psqlInfo = buildPsqlInfo(pg.host, pg.port, pg.username, pg.password, pg.database);

  auto pool = Pool::Open(pg.psqlInfo);
  if (!pool) {
    logging::Fatalf("error while opening pg connection : {}", pool.error().message);
  }
  pg.psqlConn = std::move(*pool);

  auto ping = pg.psqlConn->Ping();
  if (!ping) {
    logging::Fatalf("error while pinging pg server : {}", ping.error().message);
  }
  pg.isConnected = true;
}

void Close() {
  if (!pg.isConnected.exchange(false)) {
    return;
  }
  // libpq's PQfinish reports nothing, so closing cannot fail and there is no fatal line to write.
  pg.psqlConn->Close();
}

}  // namespace postgres
