/*
 * Starts programs from a separate helper process and measures the wall time, CPU time and peak
 * memory of each. The constructor forks the helper and keeps one end of a socket pair; Run sends
 * it three string lists in a fixed order, then blocks until a ChildUsage comes back. The helper's
 * loop forks, executes and reaps one program per request, so requests never overlap. Closing the
 * farm's end of the socket ends that loop, which the destructor relies on.
 */
#include "bench/launcher.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

// Messages are length-prefixed strings over a stream socket.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero means that the peer closed its end; even in the middle of a message this counts as
    // failure.
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sendStrings(int fd, const std::vector<std::string>& items) {
  // Counts and sizes travel in host byte order, since both ends run on one machine. {"ab", "c"}
  // goes out as 2, 2, "ab", 1, "c": 15 bytes.
  const auto count = static_cast<std::uint32_t>(items.size());
  if (!writeAll(fd, &count, sizeof count)) {
    return false;
  }
  for (const std::string& s : items) {
    const auto size = static_cast<std::uint32_t>(s.size());
    if (!writeAll(fd, &size, sizeof size) || !writeAll(fd, s.data(), s.size())) {
      return false;
    }
  }
  return true;
}

bool receiveStrings(int fd, std::vector<std::string>& items) {
  std::uint32_t count = 0;
  if (!readAll(fd, &count, sizeof count)) {
    return false;
  }
  items.assign(count, std::string());
  for (std::string& s : items) {
    std::uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size)) {
      return false;
    }
    s.resize(size);
    if (size > 0 && !readAll(fd, s.data(), size)) {
      return false;
    }
  }
  return true;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The helper: one request at a time, until the farm closes its end.
[[noreturn]] void serve(int fd) {
  for (;;) {
    std::vector<std::string> header;  // log path, limit in seconds
    std::vector<std::string> argv;
    std::vector<std::string> env;
    // The lists must be read in the order in which Run sends them. _Exit skips the exit handlers
    // and stdio buffers inherited from the farm.
    if (!receiveStrings(fd, header) || header.size() != 2 || !receiveStrings(fd, argv) || argv.empty() ||
        !receiveStrings(fd, env)) {
      std::_Exit(0);
    }
    ChildUsage usage;
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    // Blocked before the fork, so that the exit of a very short program stays pending for
    // sigtimedwait instead of being lost.
    sigprocmask(SIG_BLOCK, &childSignal, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The signal mask survives execve; without this the program would start with SIGCHLD
      // blocked.
      sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
      const int null = open("/dev/null", O_RDWR);
      const int log = open(header[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(log >= 0 ? log : null, STDERR_FILENO);
      std::vector<char*> args;
      for (std::string& a : argv) {
        args.push_back(a.data());
      }
      args.push_back(nullptr);
      std::vector<char*> vars;
      for (std::string& e : env) {
        vars.push_back(e.data());
      }
      vars.push_back(nullptr);
      // execve does not search PATH, so argv[0] must be a path; it returns only on failure,
      // reported as 127.
      execve(args[0], args.data(), vars.data());
      std::_Exit(127);
    }
    if (pid > 0) {
      const timespec limit{std::atol(header[1].c_str()), 0};
      siginfo_t info{};
      if (sigtimedwait(&childSignal, &info, &limit) < 0 && errno == EAGAIN) {
        kill(pid, SIGKILL);
      }
      int status = 0;
      rusage ru{};
      while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
      }
      usage.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A program ended by a signal gives 128 plus its number: SIGKILL, 9, gives 137.
      usage.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      usage.userSeconds = seconds(ru.ru_utime);
      usage.sysSeconds = seconds(ru.ru_stime);
      usage.maxRssKb = ru.ru_maxrss;
    }
    // The struct crosses as raw bytes, so ChildUsage must stay free of pointers and owning
    // members.
    if (!writeAll(fd, &usage, sizeof usage)) {
      std::_Exit(0);
    }
  }
}

}  // namespace

Launcher::Launcher() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl, its death signal would never come; a changed parent pid
    // reveals this.
    if (getppid() != parent) {
      std::_Exit(0);
    }
    // While the helper held this copy, its reads would never see end of file.
    close(fds[0]);
    serve(fds[1]);
  }
  close(fds[1]);
  socket_ = fds[0];
}

Launcher::~Launcher() {
  // Close first: the helper exits on end of file, and waiting before that would block forever.
  close(socket_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

ChildUsage Launcher::Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& logPath, std::chrono::seconds limit) {
  std::vector<std::string> vars;
  for (const auto& [name, value] : env) {
    vars.push_back(name + "=" + value);
  }
  ChildUsage usage;
  if (!sendStrings(socket_, {logPath, std::to_string(limit.count())}) || !sendStrings(socket_, argv) ||
      !sendStrings(socket_, vars) || !readAll(socket_, &usage, sizeof usage)) {
    throw std::runtime_error("the launcher process is gone");
  }
  return usage;
}

}  // namespace bench
