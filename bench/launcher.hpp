#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Starts the measured program from a small helper process forked before the farm grows. A child
// forked from the farm itself would carry the farm's hundreds of megabytes of generated pages
// until its exec, and the kernel counts that copy in the child's peak RSS.
namespace bench {

struct ChildUsage {
  int exitCode = -1;  // the exit status, or 128 + signal
  double wallSeconds = 0;
  double userSeconds = 0;
  double sysSeconds = 0;
  long maxRssKb = 0;
};

class Launcher {
 public:
  // Forks the helper; call it first in main, before any thread exists.
  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Runs argv with exactly env, standard error to logPath, and gives its resource use from wait4.
  // The program is killed after `limit`.
  ChildUsage Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& logPath, std::chrono::seconds limit);

 private:
  int socket_ = -1;
  int pid_ = -1;
};

}  // namespace bench
