#include "support/child_process.hpp"
#include "support/services.hpp"
#include "utils/ascii.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace support {
namespace {

using internal::HarnessError;

struct PgConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;
struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// What the cluster needs beyond the members that the header shows; one cluster per process.
struct ClusterState {
  std::string binDir;
  std::string superPassword;
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  std::mutex mu;  // guards the two cached connections
  PgConn superConn;
  PgConn userConn;
};

ClusterState& state() {
  static ClusterState s;
  return s;
}

// The newest /usr/lib/postgresql/<version>/bin that has a server; Debian keeps one folder per
// major version.
std::string findBinDir() {
  const std::filesystem::path root = "/usr/lib/postgresql";
  int best = -1;
  std::string bestDir;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), utils::ascii::IsDigit)) {
      continue;
    }
    const auto bin = entry.path() / "bin";
    if (access((bin / "postgres").c_str(), X_OK) != 0 || access((bin / "initdb").c_str(), X_OK) != 0) {
      continue;
    }
    int version = std::stoi(name);
    if (version > best) {
      best = version;
      bestDir = bin.string();
    }
  }
  if (bestDir.empty()) {
    throw HarnessError(
        "no PostgreSQL server in /usr/lib/postgresql/<version>/bin: install the Debian package postgresql "
        "(scripts/install-deps does)");
  }
  return bestDir;
}

std::string randomHex(std::size_t bytes) {
  std::random_device rd;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xffU;
    out += digits[v >> 4];
    out += digits[v & 0xfU];
  }
  return out;
}

// Keyword/value arrays instead of a connection string, so no value needs quoting.
PgConn connect(int port, const std::string& user, const std::string& password, const std::string& db) {
  const std::string portText = std::to_string(port);
  // The harness's own statements are bounded too, so that a stuck server fails the test.
  const char* keys[] = {"host",    "port", "user", "password", "dbname", "sslmode", "connect_timeout",
                        "options", nullptr};
  const char* values[] = {"127.0.0.1", portText.c_str(), user.c_str(), password.c_str(),
                          db.c_str(),  "disable",        "10",         "-c statement_timeout=300000",
                          nullptr};
  PgConn conn(PQconnectdbParams(keys, values, 0));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw HarnessError("cannot connect to the test cluster as " + user + ": " + PQerrorMessage(conn.get()));
  }
  // DROP ... CASCADE and friends send notices that would only clutter the test output.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

// Runs sql; gives the result or the server's error text.
PgResult exec(PGconn* conn, const std::string& sql, std::string* error) {
  PgResult res(PQexec(conn, sql.c_str()));
  ExecStatusType st = PQresultStatus(res.get());
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY) {
    *error = res ? PQresultErrorMessage(res.get()) : PQerrorMessage(conn);
    return nullptr;
  }
  return res;
}

void execOrThrow(PGconn* conn, const std::string& sql, const std::string& what) {
  std::string error;
  if (!exec(conn, sql, &error)) {
    throw HarnessError(what + ": " + error);
  }
}

void chownToServerUser(const std::string& path) {
  auto& s = state();
  if (s.uid && chown(path.c_str(), *s.uid, *s.gid) != 0) {
    throw HarnessError("cannot give " + path + " to the postgres user: " + std::strerror(errno));
  }
}

// Runs initdb as the server's user into dataDir, with a superuser of that password; workDir
// holds the password file and the log.
void initCluster(const std::string& workDir, const std::string& dataDir, const std::string& superPassword) {
  auto& s = state();
  const std::string pwfile = workDir + "/superuser.pw";
  {
    std::ofstream out(pwfile);
    out << superPassword << "\n";
  }
  chmod(pwfile.c_str(), 0600);
  chownToServerUser(pwfile);

  const std::string initLog = workDir + "/initdb.log";
  int logFd = open(initLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  internal::ChildOptions launch;
  launch.argv = {s.binDir + "/initdb",   "--pgdata=" + dataDir, "--username=postgres", "--pwfile=" + pwfile,
                 "--auth=scram-sha-256", "--encoding=UTF8",     "--locale=C.UTF-8",    "--no-sync"};
  auto env = internal::InheritedEnv();
  env["LC_ALL"] = "C.UTF-8";
  launch.env = env;
  launch.uid = s.uid;
  launch.gid = s.gid;
  launch.workDir = workDir;
  launch.stdoutFd = logFd;
  launch.stderrFd = logFd;
  pid_t pid = internal::SpawnChild(launch);
  close(logFd);
  auto status = internal::WaitChild(pid, std::chrono::minutes(3));
  if (!status) {
    internal::StopChild(pid, SIGKILL, std::chrono::seconds(1));
    throw HarnessError("initdb did not finish within 3 minutes:\n" + internal::FileTail(initLog));
  }
  if (*status != 0) {
    throw HarnessError("initdb failed with status " + std::to_string(*status) + ":\n" +
                       internal::FileTail(initLog));
  }
}

// initdb takes seconds, and under ctest every test case is a process of its own that needs a
// cluster: the first process of a build makes a template in the build folder, and each process
// copies it. The template is made again when the server's version changes.
const std::string templateDir = SPORTSCRAPE_POSTGRES_TEMPLATE;

std::string templateKey() {
  return state().binDir + "\n";
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// Made in a folder beside the template and renamed over it, so that a template is always whole.
void makeTemplate() {
  namespace fs = std::filesystem;
  const std::string superPassword = randomHex(16);
  const std::string work = internal::MakeTempDir("sportscrape-pg-template-", state().uid ? "/tmp" : "");
  try {
    chownToServerUser(work);
    initCluster(work, work + "/data", superPassword);
    const fs::path fresh = templateDir + ".new";
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    fs::permissions(fresh, fs::perms::owner_all);
    fs::copy(work + "/data", fresh / "data", fs::copy_options::recursive);
    std::ofstream(fresh / "superuser.pw") << superPassword;
    std::ofstream(fresh / "key") << templateKey();
    fs::remove_all(templateDir);
    fs::rename(fresh, templateDir);
  } catch (...) {
    internal::RemoveTree(work);
    throw;
  }
  internal::RemoveTree(work);
}

// Copies the template's cluster to dataDir (making the template first when there is none) and
// takes its superuser password; false when the build folder cannot hold a template.
bool copyTemplate(const std::string& dataDir) {
  namespace fs = std::filesystem;
  auto& s = state();
  std::error_code ec;
  fs::create_directories(fs::path(templateDir).parent_path(), ec);
  int lockFd = open((templateDir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    return false;
  }
  // Closing the descriptor lets the next process in.
  std::unique_ptr<int, void (*)(int*)> unlock(&lockFd, [](int* fd) { close(*fd); });
  // Copies share the lock; the one process that makes the template holds it alone.
  const auto lock = [&](int operation) {
    while (flock(lockFd, operation) != 0) {
      if (errno != EINTR) {
        return false;
      }
    }
    return true;
  };
  if (!lock(LOCK_SH)) {
    return false;
  }
  try {
    if (readAll(fs::path(templateDir) / "key") != templateKey()) {
      if (!lock(LOCK_EX)) {
        return false;
      }
      if (readAll(fs::path(templateDir) / "key") != templateKey()) {  // not made while we waited
        makeTemplate();
      }
      if (!lock(LOCK_SH)) {
        return false;
      }
    }
    s.superPassword = readAll(fs::path(templateDir) / "superuser.pw");
    fs::copy(fs::path(templateDir) / "data", dataDir, fs::copy_options::recursive);
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "No PostgreSQL template in %s (%s): this process runs initdb itself\n",
                 templateDir.c_str(), e.what());
    fs::remove_all(dataDir, ec);
    return false;
  }
  if (s.uid) {
    chownToServerUser(dataDir);
    for (const auto& entry : fs::recursive_directory_iterator(dataDir)) {
      chownToServerUser(entry.path().string());
    }
  }
  return !s.superPassword.empty();
}

}  // namespace

PostgresServer& PostgresServer::Get() {
  return internal::StartOnce("the PostgreSQL test cluster", []() -> PostgresServer& {
    static PostgresServer server;
    return server;
  });
}

PostgresServer::PostgresServer() {
  auto& s = state();
  s.binDir = findBinDir();
  if (geteuid() == 0) {
    // The server refuses to run as root; Debian's package creates this user.
    passwd* pw = getpwnam("postgres");
    if (pw == nullptr) {
      throw HarnessError(
          "the tests run as root and PostgreSQL does not, but there is no system user 'postgres': install "
          "the Debian package postgresql (scripts/install-deps does), which creates it");
    }
    s.uid = pw->pw_uid;
    s.gid = pw->pw_gid;
  }
  // The postgres user must reach the folder; a root's $TMPDIR may be private to root.
  dir_ = internal::MakeTempDir("sportscrape-pg-", s.uid ? "/tmp" : "");
  try {
    chownToServerUser(dir_);
    const std::string data = dir_ + "/data";
    if (!copyTemplate(data)) {
      s.superPassword = randomHex(16);
      initCluster(dir_, data, s.superPassword);
    }

    port_ = internal::FreeLoopbackPort();
    Start();

    PgConn super = connect(port_, "postgres", s.superPassword, "postgres");
    char* quoted = PQescapeLiteral(super.get(), Password().c_str(), Password().size());
    if (quoted == nullptr) {
      throw HarnessError(std::string("cannot quote the password: ") + PQerrorMessage(super.get()));
    }
    std::string literal = quoted;
    PQfreemem(quoted);
    execOrThrow(super.get(), "CREATE ROLE " + User() + " LOGIN PASSWORD " + literal,
                "cannot create the role");
    execOrThrow(super.get(), "CREATE DATABASE " + Database() + " OWNER " + User(),
                "cannot create the database");
    PgConn superDb = connect(port_, "postgres", s.superPassword, Database());
    execOrThrow(superDb.get(), "ALTER SCHEMA public OWNER TO " + User(), "cannot hand over the schema");
  } catch (...) {
    if (pid_ > 0) {
      internal::StopChild(pid_, SIGKILL, std::chrono::seconds(5));
      pid_ = -1;
    }
    std::fprintf(stderr, "The PostgreSQL test cluster that failed to start is kept in %s\n", dir_.c_str());
    throw;
  }
}

PostgresServer::~PostgresServer() {
  {
    std::lock_guard lock(state().mu);
    state().superConn.reset();
    state().userConn.reset();
  }
  if (Running()) {
    Stop();
  }
  if (internal::TestsFailed()) {
    std::fprintf(stderr, "The PostgreSQL test cluster is kept in %s (server log: %s/postgres.log)\n",
                 dir_.c_str(), dir_.c_str());
  } else {
    internal::RemoveTree(dir_);
  }
}

std::map<std::string, std::string> PostgresServer::Env() const {
  return {{"POSTGRES_HOST", Host()},
          {"POSTGRES_PORT", std::to_string(Port())},
          {"POSTGRES_USERNAME", User()},
          {"POSTGRES_PASSWORD", Password()},
          {"POSTGRES_DATABASE", Database()}};
}

void PostgresServer::Start() {
  if (Running()) {
    return;
  }
  auto& s = state();
  const std::string logPath = dir_ + "/postgres.log";
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) {
    throw HarnessError("cannot open " + logPath + ": " + std::strerror(errno));
  }
  chownToServerUser(logPath);
  internal::ChildOptions launch;
  launch.argv = {s.binDir + "/postgres", "-D", dir_ + "/data", "-c", "listen_addresses=127.0.0.1", "-c",
                 "port=" + std::to_string(port_), "-c", "unix_socket_directories=" + dir_,
                 // A throwaway cluster: losing it on a crash costs nothing, waiting for disks does.
                 "-c", "fsync=off", "-c", "full_page_writes=off", "-c", "synchronous_commit=off",
                 // Each job opens up to 51 connections, and tests run the jobs next to their own.
                 "-c", "max_connections=300", "-c", "logging_collector=off"};
  auto env = internal::InheritedEnv();
  env["LC_ALL"] = "C.UTF-8";
  launch.env = env;
  launch.uid = s.uid;
  launch.gid = s.gid;
  launch.workDir = dir_;
  launch.stdoutFd = logFd;
  launch.stderrFd = logFd;
  pid_t pid = internal::SpawnServer(launch);
  close(logFd);
  pid_ = pid;

  const std::string conninfo =
      "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
  for (int attempt = 0; attempt < 1200; ++attempt) {
    if (PQping(conninfo.c_str()) == PQPING_OK) {
      return;
    }
    if (auto status = internal::WaitChild(pid, std::chrono::milliseconds(25))) {
      pid_ = -1;
      throw HarnessError("postgres ended with status " + std::to_string(*status) + " while starting:\n" +
                         internal::FileTail(logPath));
    }
  }
  internal::StopChild(pid, SIGKILL, std::chrono::seconds(5));
  pid_ = -1;
  throw HarnessError("postgres did not accept connections within 30 seconds:\n" +
                     internal::FileTail(logPath));
}

void PostgresServer::Stop() {
  {
    std::lock_guard lock(state().mu);
    state().superConn.reset();
    state().userConn.reset();
  }
  if (!Running()) {
    return;
  }
  // SIGINT is the fast shutdown: sessions are ended, the cluster is left consistent.
  internal::StopChild(pid_, SIGINT, std::chrono::seconds(60));
  pid_ = -1;
}

void PostgresServer::ResetSchema() {
  const std::string schemaPath = FixturePath("schema.sql");
  std::ifstream probe(schemaPath);
  if (!probe) {
    throw HarnessError("cannot reset the test database: " + schemaPath +
                       " is missing (it holds the application's tables that the tests load)");
  }
  const std::string schema = ReadFile(schemaPath);
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.superConn || PQstatus(s.superConn.get()) != CONNECTION_OK) {
    s.superConn = connect(port_, "postgres", s.superPassword, Database());
  }
  execOrThrow(s.superConn.get(),
              "DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public AUTHORIZATION " + User() + ";",
              "cannot re-create the schema public");
  if (!s.userConn || PQstatus(s.userConn.get()) != CONNECTION_OK) {
    s.userConn = connect(port_, User(), Password(), Database());
  }
  execOrThrow(s.userConn.get(), schema, "cannot load " + schemaPath);
}

namespace {

std::vector<Row> rowsOf(PGresult* res) {
  std::vector<Row> rows;
  const int nRows = PQntuples(res);
  const int nCols = PQnfields(res);
  rows.reserve(static_cast<std::size_t>(nRows));
  for (int r = 0; r < nRows; ++r) {
    Row row;
    row.reserve(static_cast<std::size_t>(nCols));
    for (int c = 0; c < nCols; ++c) {
      if (PQgetisnull(res, r, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(
            std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs sql on the cached connection, opening it first when needed; failures fail the test.
std::vector<Row> queryOn(PgConn& conn, const std::function<PgConn()>& open, const std::string& sql) {
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    try {
      conn = open();
    } catch (const HarnessError& e) {
      conn.reset();
      ADD_FAILURE() << e.what() << "\nSQL: " << sql;
      return {};
    }
  }
  std::string error;
  PgResult res = exec(conn.get(), sql, &error);
  if (!res) {
    ADD_FAILURE() << "query failed: " << error << "SQL: " << sql;
    return {};
  }
  return rowsOf(res.get());
}

}  // namespace

std::vector<Row> PostgresServer::Query(const std::string& sql) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return queryOn(
      s.userConn, [&] { return connect(port_, User(), Password(), Database()); }, sql);
}

std::vector<Row> PostgresServer::SuperuserQuery(const std::string& sql) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return queryOn(
      s.superConn, [&] { return connect(port_, "postgres", s.superPassword, Database()); }, sql);
}

}  // namespace support
