#include "metrics/run_report.hpp"

#include "metrics/counters.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace metrics {
namespace {

// Set by BeginRun before any other thread exists, then only read.
struct RunState {
  std::optional<Job> job;
  std::string path;
  SiteDescription sites{};
  double startSeconds = 0;
  std::chrono::steady_clock::time_point started;
};
RunState run;
// The normal end and a fatal line on another thread could both try; the first one writes.
std::atomic<bool> finished{false};

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// An earlier file of a few kilobytes; anything past that is not ours.
std::string readPrevious(const std::string& path) {
  constexpr std::size_t limit = 1 << 20;
  std::string text;
  // Non-blocking, and only a regular file: a fifo in its place must not hold a failed run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return text;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return text;
  }
  char buffer[8192];
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file of a run that ended with exitStatus, or the marker of a run that goes on. A run that
// did not succeed keeps the last success of the file it replaces.
utils::Status writeSummary(std::optional<int> exitStatus) {
  RunSummary summary;
  summary.job = *run.job;
  summary.exitStatus = exitStatus;
  summary.startSeconds = run.startSeconds;
  summary.durationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  summary.counts = Read();
  summary.sites = run.sites;
  if (exitStatus == 0) {
    summary.lastSuccessSeconds = summary.startSeconds + summary.durationSeconds;
  } else {
    summary.lastSuccessSeconds = LastSuccessIn(readPrevious(run.path), *run.job);
  }
  return WriteFileAtomically(run.path, TextForm(summary));
}

// Out of memory here is a failed write like any other: it must not change how the run goes on
// or ends.
utils::Status writeGuarded(std::optional<int> exitStatus) {
  try {
    return writeSummary(exitStatus);
  } catch (const std::exception& e) {
    return utils::Error("error while writing metrics to " + run.path + " : " + e.what());
  }
}

}  // namespace

void BeginRun(std::optional<Job> job, std::string path, const SiteDescription& sites) {
  run.job = job;
  run.path = std::move(path);
  run.sites = sites;
  run.startSeconds = nowSeconds();
  run.started = std::chrono::steady_clock::now();
  finished.store(false);
  if (run.job && !run.path.empty()) {
    // A file that cannot be written now is reported once, by the write at the end.
    (void)writeGuarded(std::nullopt);
  }
}

utils::Status FinishRun(int exitStatus) {
  if (!run.job || run.path.empty() || finished.exchange(true)) {
    return utils::Status();
  }
  return writeGuarded(exitStatus);
}

utils::Status WriteFileAtomically(const std::string& path, std::string_view text) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot and no ".prom" ending: the textfile collector never reads a half-written file.
  std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  auto failed = [&](int error) {
    return utils::Error("error while writing metrics to " + path + " : " + reason(error));
  };
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return failed(errno);
  }
  int error = 0;
  if (::fchmod(fd, 0644) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(error);
  }
  return utils::Status();
}

}  // namespace metrics
