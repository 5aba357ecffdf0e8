/*
 * Spawns, waits for and stops the child processes of the test harness, and manages the loopback
 * ports, temporary folders and environment they use. SpawnChild prepares all memory before the
 * fork, lets runChild set up descriptors, credentials and signals, and learns from a pipe whether
 * the exec worked. SpawnServer sends the same work through a long-lived Launcher thread when it is
 * not on the main thread, because a child dies with the thread that forked it. The pid then goes
 * to WaitChild or StopChild, which reap it and turn the raw status into one number. Failures of
 * set-up are thrown as HarnessError, while socket helpers give -1.
 */
#include "support/child_process.hpp"

#include "support/private_network.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <linux/close_range.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace support::internal {
namespace {

std::string errnoText(int err) {
  return std::strerror(err);
}

// Everything the child needs is prepared before fork: after it only async-signal-safe calls.
struct PreparedChild {
  // argv and envp point into the strings of these two stores, so the stores must not grow or be
  // copied once the pointers are taken. Moving the whole struct is fine, as a moved vector keeps
  // its elements where they are.
  std::vector<std::string> argStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;
  bool inheritEnv = true;
};

PreparedChild prepare(const ChildOptions& launch) {
  PreparedChild p;
  p.argStore = launch.argv;
  for (auto& a : p.argStore) {
    p.argv.push_back(a.data());
  }
  // The exec calls find the end of the list by this null pointer.
  p.argv.push_back(nullptr);
  // An empty map is not the same as an absent one: it gives an envp with just the closing null, so
  // the child starts with no variables.
  if (launch.env) {
    p.inheritEnv = false;
    for (const auto& [name, value] : *launch.env) {
      p.envStore.push_back(name + "=" + value);
    }
    // A second loop, because a push_back that grows envStore moves its strings, and a pointer
    // taken earlier into a short string would dangle.
    for (auto& e : p.envStore) {
      p.envp.push_back(e.data());
    }
    p.envp.push_back(nullptr);
  }
  return p;
}

// Ends a child whose set-up or exec failed. _exit skips the exit handlers and stdio buffers copied
// from the test process, which would otherwise run or be flushed twice.
[[noreturn]] void childFail(int reportFd, int err) {
  // The parent reads the errno from the pipe; a short write cannot be helped here.
  [[maybe_unused]] ssize_t n = write(reportFd, &err, sizeof err);
  _exit(127);
}

// dup2 clears close-on-exec on the copy, so the standard streams survive the exec although
// /dev/null was opened with O_CLOEXEC.
void moveTo(int fd, int target, int reportFd) {
  if (fd == target) {
    return;
  }
  if (dup2(fd, target) < 0) {
    childFail(reportFd, errno);
  }
}

[[noreturn]] void runChild(const ChildOptions& launch, PreparedChild& p, pid_t parent, int reportFd,
                           int devNull) {
  moveTo(devNull, 0, reportFd);
  moveTo(launch.stdoutFd >= 0 ? launch.stdoutFd : devNull, 1, reportFd);
  moveTo(launch.stderrFd >= 0 ? launch.stderrFd : devNull, 2, reportFd);
  // Nothing of the test process (listening sockets above all) may leak into a server: a leaked
  // listener would keep a port taken after the harness closed it.
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Fallback where close_range or its flag is not supported. Like the call above, it marks
    // descriptors instead of closing them, so the report pipe still works up to the exec; that one
    // is skipped because pipe2 has already marked it.
    for (int fd = 3; fd < 4096; ++fd) {
      if (fd != reportFd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  // Groups go first: after setuid to an ordinary user the process may no longer change them.
  // setgroups also drops the supplementary groups inherited from the test process.
  if (launch.gid) {
    gid_t gid = *launch.gid;
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0) {
      childFail(reportFd, errno);
    }
  }
  if (launch.uid && setuid(*launch.uid) != 0) {
    childFail(reportFd, errno);
  }
  // After the credential changes, which clear the death signal.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    childFail(reportFd, errno);
  }
  // A parent that died between the fork and the prctl sends no death signal, so the child compares
  // its parent with the pid noted before the fork.
  if (getppid() != parent) {
    _exit(1);  // the parent is already gone
  }
  // Blocked signals and an ignored SIGPIPE are carried through an exec, so both are reset lest the
  // program inherit the settings of the test process.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0) {
    childFail(reportFd, errno);
  }
  // Neither call searches PATH, so argv[0] must be a path. They return only on failure, which
  // leads to the childFail below.
  if (p.inheritEnv) {
    execv(p.argv[0], p.argv.data());
  } else {
    execve(p.argv[0], p.argv.data(), p.envp.data());
  }
  childFail(reportFd, errno);
}

// Runs tasks on one thread that never ends, so that servers spawned from it keep running
// after the thread that asked for them has ended.
class Launcher {
 public:
  // Blocks until the launcher thread has run the task. That is why a pointer to the caller's
  // function is enough for the queue, and why its address is a unique key in done_ while the call
  // lasts. A task must not throw, since an exception leaving the detached thread would end the
  // process.
  void Run(const std::function<void()>& task) {
    std::unique_lock lock(mu_);
    if (!thread_) {
      thread_ = new std::thread([this] { Loop(); });
      thread_->detach();
    }
    queue_.push_back(&task);
    const std::function<void()>* mine = &task;
    // Callers and the launcher thread wait on the same condition variable, so waking just one
    // could wake the wrong one.
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_.count(mine) > 0; });
    done_.erase(mine);
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty(); });
      const std::function<void()>* task = queue_.front();
      queue_.erase(queue_.begin());
      // The lock is released during the task, so other threads can queue theirs meanwhile.
      lock.unlock();
      (*task)();
      lock.lock();
      done_.insert(task);
      changed_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<const std::function<void()>*> queue_;
  std::set<const std::function<void()>*> done_;
  std::thread* thread_ = nullptr;
};

Launcher& launcher() {
  static auto* instance = new Launcher;  // never destroyed: its thread runs until the process ends
  return *instance;
}

// Follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int statusCode(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

}  // namespace

// The write end of the report pipe is close-on-exec. A successful exec therefore closes it and the
// parent reads end of file, while a failure before or at the exec delivers an errno.
pid_t SpawnChild(const ChildOptions& launch) {
  if (launch.argv.empty()) {
    throw HarnessError("SpawnChild: no program given");
  }
  PreparedChild p = prepare(launch);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    throw HarnessError("pipe: " + errnoText(errno));
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    close(report[0]);
    close(report[1]);
    throw HarnessError("/dev/null: " + errnoText(err));
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    close(devNull);
    throw HarnessError("fork: " + errnoText(err));
  }
  if (pid == 0) {
    close(report[0]);
    runChild(launch, p, parent, report[1], devNull);
  }
  // With its own copy of the write end open, the parent would never see the end of file and the
  // read below would hang.
  close(report[1]);
  close(devNull);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // A full int means that the program did not start. The child is reaped here, as the caller gets
  // no pid to wait for.
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    waitpid(pid, &status, 0);
    throw HarnessError("cannot run " + launch.argv[0] + ": " + errnoText(err));
  }
  return pid;
}

pid_t SpawnServer(const ChildOptions& launch) {
  // On Linux the thread id equals the process id on the main thread alone.
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
    return SpawnChild(launch);
  }
  pid_t pid = -1;
  std::string failure;
  // An exception cannot cross to the waiting thread, so its text is carried over and thrown again
  // below. Run returns after the task is done, which makes the captured references valid
  // throughout.
  launcher().Run([&] {
    try {
      pid = SpawnChild(launch);
    } catch (const HarnessError& e) {
      failure = e.what();
    }
  });
  if (pid < 0) {
    throw HarnessError(failure);
  }
  return pid;
}

// Polls every 5 ms. The child is checked before the deadline, so a limit of zero still looks once.
std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds limit, long* maxRssKb) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this very child, where getrusage with RUSAGE_CHILDREN would give
    // the largest of all children reaped so far.
    pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) {
      if (maxRssKb != nullptr) {
        *maxRssKb = usage.ru_maxrss;
      }
      return statusCode(status);
    }
    if (r < 0 && errno != EINTR) {
      return -1;  // not our child any more: nothing to wait for
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int StopChild(pid_t pid, int signal, std::chrono::milliseconds grace) {
  kill(pid, signal);
  if (auto status = WaitChild(pid, grace)) {
    return *status;
  }
  // The child is not reaped yet, so its pid cannot have passed to another process. SIGKILL cannot
  // be caught, hence the wait without a limit.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return statusCode(status);
}

int BindLoopback(int port, int flags) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) {
    return -1;
  }
  int one = 1;
  // Lets a port be bound again while old connections to it are still in TIME_WAIT, as after a
  // server restart.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int FreeLoopbackPort() {
  const int fd = BindLoopback(0);
  if (fd < 0) {
    throw HarnessError("cannot bind a port of 127.0.0.1: " + errnoText(errno));
  }
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

// Tries at least once, then every 50 ms until the limit.
bool WaitPortFree(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int fd = BindLoopback(port);
    if (fd >= 0) {
      // Bound is not enough: a listener on 0.0.0.0 with SO_REUSEPORT would let us bind.
      bool ok = listen(fd, 1) == 0;
      close(fd);
      if (ok) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void HoldFixedPorts() {
  static std::mutex mu;
  static bool held = false;
  // Held during the whole wait, so a second thread waits for the outcome. Were it to open the file
  // itself, its flock would conflict with the one this process already has, as such locks belong
  // to the open file and not to the process.
  std::lock_guard lock(mu);
  if (held) {
    return;
  }
  const PrivateNetwork& network = NetworkOfThisProcess();
  if (network.own) {
    return;  // the ports of this namespace are nobody else's
  }
  const std::string path = "/tmp/sportscrape-fixed-ports.lock";
  // Never closed: the lock lasts as long as the process.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw HarnessError("cannot open " + path + ": " + errnoText(errno));
  }
  // The umask may have cut the mode given to open. The result is ignored, since a user who does
  // not own the file cannot change it.
  fchmod(fd, 0666);  // whoever runs tests next may be another user
  std::fprintf(
      stderr,
      "No network namespace of its own for this test process (%s): it shares the host's 127.0.0.1:6379 "
      "and :9050 with other test processes, in turn through %s\n",
      network.why.c_str(), path.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  bool told = false;
  // Tried without blocking, so that the deadline and the message below can work. The kernel drops
  // the lock when the process ends, even by a crash, and close-on-exec keeps spawned programs from
  // holding it longer.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      close(fd);
      throw HarnessError("cannot lock " + path + ": " + errnoText(err));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      throw HarnessError("another test process has held the ports 6379 and 9050 (lock " + path +
                         ") for 15 minutes");
    }
    if (!told) {
      std::fprintf(stderr, "Waiting for another test process to free the ports 6379 and 9050 (%s)\n",
                   path.c_str());
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  held = true;
}

std::string MakeTempDir(const std::string& prefix, const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  // base wins over TMPDIR, and a TMPDIR that is set but empty counts as unset.
  std::string parent = !base.empty() ? base : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw HarnessError("cannot make a temporary folder " + pattern + ": " + errnoText(errno));
  }
  return pattern;
}

void RemoveTree(const std::string& path) {
  // Taking the error code keeps remove_all from throwing on a failed removal; the error is
  // dropped.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string FileTail(const std::string& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  // With the default of 4000, a file of 10000 bytes gives its bytes from offset 6000 on.
  return all.size() > maxBytes ? all.substr(all.size() - maxBytes) : all;
}

bool TestsFailed() {
  return ::testing::UnitTest::GetInstance()->Failed();
}

std::map<std::string, std::string> InheritedEnv() {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // An unset variable is left out rather than passed on empty.
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env[name] = value;
    }
  }
  return env;
}

}  // namespace support::internal
