/*
 * Runs one redis-server child per process on a fixed loopback port and sends it commands for the
 * tests. The first Get constructs the server, which finds the binary, makes a folder and waits in
 * Start until the child itself answers. Command then opens a connection on first use and keeps it
 * in the shared state under a mutex; Stop drops that connection before it ends the child, so a
 * later Start is followed by a fresh connect.
 */
#include "support/child_process.hpp"
#include "support/private_network.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace support {
namespace {

using internal::HarnessError;

constexpr int redisPort = 6379;  // fixed by the program under test

struct RedisContextDeleter {
  void operator()(redisContext* c) const { redisFree(c); }
};
using RedisContext = std::unique_ptr<redisContext, RedisContextDeleter>;
struct RedisReplyDeleter {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

struct RedisState {
  std::string binary;
  std::string dir;  // working folder and log of the server
  std::mutex mu;    // guards conn
  RedisContext conn;
};

// First called inside the RedisServer constructor, so this static is complete before the server
// object is and is destroyed after it; the destructor can still use it.
RedisState& state() {
  static RedisState s;
  return s;
}

std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current folder: "/a::/b" is searched as /a, then ".", then /b.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  for (const char* fallback : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
    std::string candidate = fallback + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Gives a connected context, or null with the reason in *error; on success *error is left as it
// was.
RedisContext connectRedis(std::string* error) {
  timeval tv{2, 0};
  RedisContext c(redisConnectWithTimeout("127.0.0.1", redisPort, tv));
  // hiredis reports a failed connect through a context with err set, so both cases are tested; the
  // message is copied out before the context is freed.
  if (!c || c->err != 0) {
    *error = c ? c->errstr : "out of memory";
    return nullptr;
  }
  // The 2 seconds above bound only the connect; this bounds each later read and write, so a stuck
  // server cannot hang a test.
  timeval commandLimit{10, 0};
  redisSetTimeout(c.get(), commandLimit);
  return c;
}

// Flattens a reply to text, calling itself for nested arrays. An array of a, nil and b gives
// "a\n\nb": the nil adds no text but keeps its separator, and an empty array gives an empty
// string.
std::string replyText(const redisReply* r) {
  switch (r->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
      return std::string(r->str, r->len);
    case REDIS_REPLY_INTEGER:
      return std::to_string(r->integer);
    case REDIS_REPLY_ARRAY: {
      std::string joined;
      for (std::size_t i = 0; i < r->elements; ++i) {
        if (i > 0) {
          joined += '\n';
        }
        joined += replyText(r->element[i]);
      }
      return joined;
    }
    default:
      return {};
  }
}

}  // namespace

RedisServer& RedisServer::Get() {
  return internal::StartOnce("the Redis test server", []() -> RedisServer& {
    static RedisServer server;
    return server;
  });
}

// The binary is looked up before the folder is made, so a missing installation leaves no folder
// behind.
RedisServer::RedisServer() {
  auto& s = state();
  s.binary = findInPath("redis-server");
  if (s.binary.empty()) {
    throw HarnessError(
        "redis-server is not installed: install the Debian package redis-server (scripts/install-deps does)");
  }
  internal::HoldFixedPorts();
  s.dir = internal::MakeTempDir("sportscrape-redis-");
  Start();
}

// The server is stopped before its folder is removed, because that folder is its working directory
// and holds its log.
RedisServer::~RedisServer() {
  Stop();
  if (internal::TestsFailed()) {
    std::fprintf(stderr, "The Redis test server's folder is kept in %s\n", state().dir.c_str());
  } else {
    internal::RemoveTree(state().dir);
  }
}

void RedisServer::Start() {
  if (Running()) {
    return;
  }
  auto& s = state();
  const std::string logPath = s.dir + "/redis.log";
  // Only without a namespace of our own (private_network.hpp) can a program of the host hold it.
  const auto taken = [] {
    return "127.0.0.1:6379 is taken by " + internal::PortHolder(redisPort) +
           "; the tests start their own redis-server there, and this process has no network namespace of its "
           "own (" +
           internal::NetworkOfThisProcess().why +
           ") to start it in. Stop the other server and run the tests again";
  };
  // Another test process may take the port between our look and the server's bind: then the
  // server ends at once and we try again, a bounded number of times.
  for (int round = 0; round < 5; ++round) {
    // An occupied port gets 10 seconds to come free in each round before the holder is named in
    // the error.
    if (!internal::WaitPortFree(redisPort, std::chrono::seconds(10))) {
      throw HarnessError(taken());
    }
    // Truncating gives every round an empty log, so the search for "Address already in use" below
    // cannot match text from an earlier round.
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    internal::ChildOptions launch;
    launch.argv = {s.binary,
                   "--port",
                   std::to_string(redisPort),
                   "--bind",
                   "127.0.0.1",
                   "--save",
                   "",
                   "--appendonly",
                   "no",
                   "--daemonize",
                   "no",
                   "--dir",
                   s.dir};
    launch.stdoutFd = logFd;
    launch.stderrFd = logFd;
    pid_t pid = internal::SpawnServer(launch);
    if (logFd >= 0) {
      close(logFd);
    }
    pid_ = pid;
    // Ready means our own server answers: the process id in INFO tells it from a stranger.
    const std::string ours = "process_id:" + std::to_string(pid) + "\r\n";
    std::string lastError;
    // The pauses alone add up to 1000 x 20 ms = 20 seconds; time spent connecting comes on top.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      RedisContext c = connectRedis(&lastError);
      if (c) {
        RedisReply reply(static_cast<redisReply*>(redisCommand(c.get(), "INFO server")));
        // The line end in the searched text stops process id 123 from matching a server whose id
        // is 1234.
        if (reply && reply->type == REDIS_REPLY_STRING &&
            replyText(reply.get()).find(ours) != std::string::npos) {
          return;
        }
        lastError = reply ? "another server answers" : c->errstr;
      }
      // Doubles as the pause between attempts and as the check for an early exit, so a child that
      // dies is noticed without using up the remaining attempts.
      if (auto status = internal::WaitChild(pid, std::chrono::milliseconds(20))) {
        pid_ = -1;
        const std::string log = internal::FileTail(logPath);
        if (log.find("Address already in use") != std::string::npos) {
          // Leaves only the attempt loop. With pid_ already -1 the timeout branch below is skipped
          // and the next round starts.
          break;
        }
        throw HarnessError("redis-server ended with status " + std::to_string(*status) +
                           " while starting:\n" + log);
      }
    }
    // Still positive only when the attempts ran out with the child alive; it is killed here so
    // that it does not keep the port.
    if (pid_ > 0) {
      internal::StopChild(pid, SIGKILL, std::chrono::seconds(5));
      pid_ = -1;
      throw HarnessError("redis-server did not answer within 20 seconds (" + lastError + "):\n" +
                         internal::FileTail(logPath));
    }
  }
  throw HarnessError(taken());
}

void RedisServer::Stop() {
  {
    // The inner block releases the lock before the wait for the child, which can take up to 10
    // seconds.
    std::lock_guard lock(state().mu);
    state().conn.reset();
  }
  if (!Running()) {
    return;
  }
  internal::StopChild(pid_, SIGTERM, std::chrono::seconds(10));
  pid_ = -1;
}

// Sends one command and gives its reply as text. A nil reply gives nullopt without failing the
// test; a connection or I/O error gives nullopt too, but records a failure.
std::optional<std::string> RedisServer::Command(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  std::string shown;
  for (const auto& a : args) {
    // The pointers borrow from args, and the explicit lengths let an argument hold spaces or zero
    // bytes unchanged.
    argv.push_back(a.data());
    lengths.push_back(a.size());
    shown += (shown.empty() ? "" : " ") + a;
  }
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.conn) {
    std::string error;
    s.conn = connectRedis(&error);
    if (!s.conn) {
      ADD_FAILURE() << "redis command " << shown << ": cannot connect to 127.0.0.1:6379: " << error;
      return std::nullopt;
    }
  }
  RedisReply reply(static_cast<redisReply*>(
      redisCommandArgv(s.conn.get(), static_cast<int>(argv.size()), argv.data(), lengths.data())));
  if (!reply) {
    ADD_FAILURE() << "redis command " << shown << " failed: " << s.conn->errstr;
    s.conn.reset();  // a context that saw an I/O error cannot be used again
    return std::nullopt;
  }
  if (reply->type == REDIS_REPLY_NIL) {
    return std::nullopt;
  }
  // A refusal fails the test but leaves the connection usable, so it is kept and the error text is
  // still returned.
  if (reply->type == REDIS_REPLY_ERROR) {
    ADD_FAILURE() << "redis command " << shown << " was refused: " << replyText(reply.get());
  }
  return replyText(reply.get());
}

}  // namespace support
