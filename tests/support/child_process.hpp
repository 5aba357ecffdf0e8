#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

// Process and file plumbing shared by the servers of the harness.
namespace support::internal {

// A failure of the harness itself (a server that cannot start); the test that met it stops.
class HarnessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs start() once and gives what it gives (the one instance of a harness service). A start
// that threw is not tried again by every later test: each later call throws the same text.
template <typename Start>
decltype(auto) StartOnce(const char* service, Start start) {
  static std::mutex mu;
  static std::optional<std::string> failure;
  std::lock_guard lock(mu);
  if (failure) {
    throw HarnessError(*failure);
  }
  try {
    return start();
  } catch (const std::exception& e) {
    failure = std::string(service) + " did not start: " + e.what();
    throw HarnessError(*failure);
  }
}

struct ChildOptions {
  std::vector<std::string> argv;                          // argv[0] is the program's path
  std::optional<std::map<std::string, std::string>> env;  // absent: this process's environment
  std::optional<uid_t> uid;                               // run as this user and group (only when root)
  std::optional<gid_t> gid;
  std::string workDir;  // empty: stay in the current folder
  int stdoutFd = -1;    // -1: /dev/null
  int stderrFd = -1;    // -1: /dev/null
};

// Forks and executes the program; standard input is /dev/null and no other descriptor is
// inherited. The child gets SIGKILL when the calling thread ends, so servers that must outlive
// the test that started them are spawned with SpawnServer. Throws HarnessError when the program
// cannot be executed.
pid_t SpawnChild(const ChildOptions& launch);

// SpawnChild on the main thread, or on a helper thread that lives as long as the process when
// called from any other thread.
pid_t SpawnServer(const ChildOptions& launch);

// Waits up to `limit` for the child to end; gives its exit status (128 + signal for a signal)
// or nothing when it is still running. When the child has ended and maxRssKb is given, it
// receives the child's peak resident memory in KiB.
std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds limit, long* maxRssKb = nullptr);

// Sends `signal`, waits up to `grace`, then SIGKILL; the child is always reaped. Gives the status.
int StopChild(pid_t pid, int signal, std::chrono::milliseconds grace);

// A TCP socket bound to 127.0.0.1:port (0: any free port), with SO_REUSEADDR and not yet
// listening; flags (SOCK_NONBLOCK) join SOCK_CLOEXEC. -1 with errno set when it cannot be had.
int BindLoopback(int port, int flags = 0);
// The port of a bound socket.
int BoundPort(int fd);
// A TCP connection to 127.0.0.1:port, made at once (a loopback connect succeeds or is refused
// without waiting); -1 when refused.
int ConnectLoopback(int port);

// A TCP port of 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();

// Waits up to `limit` until 127.0.0.1:port can be bound; false when it stays taken.
bool WaitPortFree(int port, std::chrono::milliseconds limit);

// In a process without a network namespace of its own (private_network.hpp), takes the
// machine-wide lock of the program's fixed ports (Redis 6379, proxy 9050) for the rest of this
// process, so that test binaries started side by side, by ctest or by several people, take
// turns; waits at most a quarter of an hour, throws HarnessError past that. In a namespace of its
// own the ports are the process's alone, and it returns at once.
void HoldFixedPorts();

// A new private folder below base (empty: $TMPDIR, or /tmp) whose name starts with prefix.
std::string MakeTempDir(const std::string& prefix, const std::string& base = "");
void RemoveTree(const std::string& path);

// The last `maxBytes` bytes of a file, for failure messages; empty when it cannot be read.
std::string FileTail(const std::string& path, std::size_t maxBytes = 4000);

// True once any test of this binary has failed.
bool TestsFailed();

// PATH, TZ and the sanitizers' options of this process, for the environment of a child.
std::map<std::string, std::string> InheritedEnv();

}  // namespace support::internal
