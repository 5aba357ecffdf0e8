#include "cli/options.hpp"
#include "jobs/jobs.hpp"
#include "log/logger.hpp"
#include "log/stop_signals.hpp"
#include "metrics/run_report.hpp"
#include "postgres/store.hpp"
#include "requests/fetcher.hpp"
#include "tz/zone.hpp"
#include "utils/text.hpp"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

// Names the file that each run of a job writes its metrics to; unset, nothing is written.
constexpr const char* metricsFileVariable = "SPORTSCRAPE_METRICS_FILE";

// The job that the command line will run, known before start-up so that a run that fails there
// is still reported under its job; a command line that names no job is reported by nobody.
std::optional<metrics::Job> jobOf(const cli::ParseResult& parsed) {
  if (parsed.rejection || parsed.arguments.size() != 1) {
    return std::nullopt;
  }
  return metrics::JobNamed(parsed.arguments.front());
}

// A test build makes the hook slow on purpose, as a slow disk would make its write, so that a
// test sees whether any other thread's work gets past it; the program has no pause.
#ifdef SPORTSCRAPE_FATAL_HOOK_PAUSE_MILLISECONDS
constexpr int fatalHookPauseMilliseconds = SPORTSCRAPE_FATAL_HOOK_PAUSE_MILLISECONDS;
#else
constexpr int fatalHookPauseMilliseconds = 0;
#endif

// Runs on the thread of a fatal line, or of the line of a stop signal, just before that line and
// the end of the process with exitStatus. The other threads' database work stops first, so that
// nothing is written while the metrics file is (an fsync may take a while); a file that cannot
// be written is said before the last line.
void endOfRun(int exitStatus) {
  postgres::Halt();
  if constexpr (fatalHookPauseMilliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(fatalHookPauseMilliseconds));
  }
  if (utils::Status written = metrics::FinishRun(exitStatus); !written) {
    logging::WriteFromFatalHook(written.error().message);
  }
}

}  // namespace

// Start-up runs before the command line is read, so even a wrong command line first reaches
// Redis and the database.
int main(int argc, char** argv) {
  // The environment holds the database password: no core dump of the process and no other
  // process of the same user (ptrace, /proc/PID/environ or mem) may read it.
  prctl(PR_SET_DUMPABLE, 0);
  // Fifty workers each build and free a parsed page of a megabyte or two. With one malloc arena
  // per thread the process keeps fifty high-water marks and keeps giving pages back to the kernel
  // and faulting them in again; a few shared arenas reuse that memory. Blocks of 64 KiB and more
  // (page bodies, the parser's node pools) are mapped on their own and given back when freed, so
  // that the arenas do not keep the peak of the pages parsed at once. These settings, like the
  // locale's, are made before any other thread starts.
  mallopt(M_ARENA_MAX, 8);               // NOLINT(concurrency-mt-unsafe)
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);  // NOLINT(concurrency-mt-unsafe)
  // libcurl converts international host names through the locale's character set.
  std::setlocale(LC_CTYPE, "C.UTF-8");  // NOLINT(concurrency-mt-unsafe)
  logging::InstallTerminateHandler();

  // Parsing has no effect of its own: its outcome is acted on only after start-up.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cli::ParseResult parsed = cli::Parse(args, argc > 0 ? argv[0] : "");
  const char* metricsFile = std::getenv(metricsFileVariable);  // NOLINT(concurrency-mt-unsafe): no thread yet
  metrics::BeginRun(jobOf(parsed), metricsFile != nullptr ? metricsFile : "", jobs::SitesRead());
  logging::SetFatalHook(endOfRun);
  // From here on a stop signal ends the run with a last line and its metrics.
  logging::EndOnStopSignals();

  // The C library falls back to UTC for a TZ that names no zone, and so do the kick-offs: said
  // once, before anything else, so that a run two hours off is not a silent one.
  if (const std::optional<std::string>& unusable = tz::LocalReading().unusable) {
    logging::Print("[-] unknown time zone in TZ, UTC is used : {}", *unusable);
  }

  requests::init();
  postgres::init();

  if (parsed.rejection) {
    cli::Exit(*parsed.rejection);
  }
  if (parsed.arguments.size() != 1) {
    logging::Fatalf("unexpected number of args : len({}) != 1", utils::ListForm(parsed.arguments));
  }
  const std::string& job = parsed.arguments.front();
  if (job == "news") {
    jobs::updateNews();
  } else if (job == "schedule") {
    jobs::updateSchedule();
  } else {
    logging::Fatalf("unexpected arg : {}", job);
  }
  logging::IgnoreStopSignals();
  if (utils::Status written = metrics::FinishRun(0); !written) {
    logging::Write(written.error().message);
  }
  return 0;
}
