/*
 * Runs a child program to its end for a test and gathers its exit status, both output streams and
 * peak memory. RunProcess opens two pipes, starts the child on them, drains them until both reach
 * end of file, then waits for the exit status within what is left of the same time limit.
 * RunSportscrape builds the environment and arguments and goes through RunProcess. Failures are
 * reported as test failures and leave a partly filled result, so a caller can still get exit code
 * -1 or cut output.
 */
#include "support/child_process.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

// Owns both ends of a pipe; -1 marks an end as closed, so closing twice is harmless. O_CLOEXEC
// keeps these descriptors from surviving an exec in any child that was not given them on purpose.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      throw internal::HarnessError(std::string("pipe: ") + std::strerror(errno));
    }
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() {
    if (read >= 0) {
      close(read);
      read = -1;
    }
  }
  void CloseWrite() {
    if (write >= 0) {
      close(write);
      write = -1;
    }
  }
};

std::string describe(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) {
    text += (text.empty() ? "" : " ") + a;
  }
  return text;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         std::chrono::seconds limit, const std::string& streamVariable) {
  ProcessResult result;
  Pipe out;
  Pipe err;
  internal::ChildOptions launch;
  launch.argv = argv;
  launch.env = env;
  if (!streamVariable.empty()) {
    // Both ends of a pipe share one inode, so the write end identifies what the child will see as
    // its standard error. Device 13 and inode 4821 give "13:4821".
    struct stat stream {};
    if (fstat(err.write, &stream) != 0) {
      ADD_FAILURE() << "fstat: " << std::strerror(errno);
      return result;
    }
    (*launch.env)[streamVariable] = std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
  }
  launch.stdoutFd = out.write;
  launch.stderrFd = err.write;
  pid_t pid = -1;
  try {
    pid = internal::SpawnChild(launch);
  } catch (const internal::HarnessError& e) {
    ADD_FAILURE() << e.what();
    return result;
  }
  // While this process holds a write end, the reads below never see end of file, and the loop
  // would run to the deadline even after the child is gone.
  out.CloseWrite();
  err.CloseWrite();

  // Both pipes are drained together: a child that fills one while we block on the other would
  // never end.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    // Waits at most a second at a time, which also keeps the count within an int however long the
    // limit is.
    int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      timedOut = true;
      break;
    }
    Pipe* pipes[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A pipe that is already closed has descriptor -1, which poll skips with revents 0. After an
      // interrupted poll both revents are still 0, so nothing is read.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipes[i]->CloseRead();
      }
    }
  }
  std::optional<int> status;
  if (!timedOut) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline may pass between the last read and this point; the clamp turns a negative
    // remainder into 0.
    status = internal::WaitChild(pid, std::max(left, std::chrono::milliseconds(0)), &result.maxRssKb);
  }
  if (!status) {
    result.exitCode = internal::StopChild(pid, SIGKILL, std::chrono::seconds(10));
    ADD_FAILURE() << describe(argv) << " did not end within " << limit.count()
                  << " s and was killed\nstdout:\n"
                  << result.out << "\nstderr:\n"
                  << result.err;
    return result;
  }
  result.exitCode = *status;
  return result;
}

ProcessResult RunSportscrape(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extraEnv, std::chrono::seconds limit) {
  std::map<std::string, std::string> env = internal::InheritedEnv();
  // Later assignments win: the database settings replace inherited variables, and extraEnv
  // replaces both.
  for (const auto& [name, value] : PostgresServer::Get().Env()) {
    env[name] = value;
  }
  for (const auto& [name, value] : extraEnv) {
    env[name] = value;
  }
  std::vector<std::string> argv = {SPORTSCRAPE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env, limit);
}

std::string FixturePath(const std::string& relative) {
  return std::string(SPORTSCRAPE_FIXTURES) + "/" + relative;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace support
