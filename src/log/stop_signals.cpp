#include "log/stop_signals.hpp"

#include "log/logger.hpp"

#include <fmt/format.h>

#include <csignal>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <system_error>
#include <thread>

namespace logging {
namespace {

// Held by the signal thread from a signal to the end of the process, and by the main thread
// while it marks the run as ended, so that a run is reported either as stopped or as ended,
// never as both.
std::mutex stopping;
bool runEnded = false;  // guarded by stopping

std::string_view signalName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The handler of a signal may do next to nothing; this thread takes the signal as an ordinary
// wake-up instead, so that the stop runs the same code as a fatal line: the logger's lock, the
// hook, the last line.
[[noreturn]] void takeStopSignals(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) {
      continue;
    }
    const std::lock_guard<std::mutex> lock(stopping);
    if (!runEnded) {
      End(128 + signal, fmt::format("stopped by signal {}", signalName(signal)));
    }
  }
}

}  // namespace

void EndOnStopSignals() {
  const sigset_t set = stopSignals();
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    Fatal("error while blocking the stop signals : " +
          std::error_code(error, std::generic_category()).message());
  }
  try {
    std::thread(takeStopSignals, set).detach();
  } catch (const std::exception& e) {
    Fatal(std::string("error while starting the signal thread : ") + e.what());
  }
}

void IgnoreStopSignals() {
  const std::lock_guard<std::mutex> lock(stopping);
  runEnded = true;
}

}  // namespace logging
