#pragma once

#include "postgres/pool.hpp"
#include "utils/result.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace postgres {

// The connection settings and the pool of the process.
struct Postgres {
  std::string host;
  std::int64_t port = 0;
  std::string username;
  std::string password;
  std::string database;
  std::string psqlInfo;  // holds the password: never logged
  std::unique_ptr<Pool> psqlConn;
  std::atomic<bool> isConnected{false};
};

// Set up by init before any worker starts; afterwards only isConnected changes.
extern Postgres pg;

// A value of a keyword/value connection string: unchanged when plain, otherwise in single quotes
// with quotes and backslashes escaped. The empty value is written '' so that libpq does not take
// the next keyword for it.
std::string quoteConnValue(std::string_view value);

// "host=%s port=%d user=%s password=%s dbname=%s sslmode=disable" with quoted values.
std::string buildPsqlInfo(std::string_view host, std::int64_t port, std::string_view username,
                          std::string_view password, std::string_view database);

// Removes from the process environment the variables that libpq reads with no keyword behind
// them. Not safe while another thread reads the environment.
void forgetUnkeyedLibpqVariables();

// psqlInfo followed by every keyword for which libpq would otherwise read a PG* variable or a
// file, each set to the value libpq takes when nothing names it, a few to our own (UTF-8, no
// password file, the connect limit and the keep-alives); fails only when libpq cannot list its
// options. Keywords that psqlInfo names keep its values.
utils::Result<std::string> connectionString(const std::string& psqlInfo, long connectTimeoutSeconds);

}  // namespace postgres
