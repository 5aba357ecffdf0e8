/*
 * Turns the farm's command line into a FarmOptions, overwriting the struct's defaults with what
 * the arguments name. One pass handles bare flags first, then options that take a value, and the
 * range checks follow the last argument. A rejected argument ends the process through usage, so
 * the caller has no error to handle.
 */
#include "bench/farm_options.hpp"

#include "bench/hostile.hpp"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace bench {
namespace {

// Exits with status 2; since it never returns, the code after a failed check can rely on the
// check, as with the iterator into numbers.
[[noreturn]] void usage(const std::string& why) {
  std::cerr
      << "bench_farm: " << why
      << "\nusage: bench_farm [--latency-ms N] [--feeds N] [--items-per-feed N] [--leagues N] [--weeks N]"
         " [--fixtures N] [--dates N] [--page-kb N] [--jobs news,schedule] [--no-calibration]"
         " [--child-env NAME=VALUE] [--calibration-only] [--team-index] [--server-threads N]"
         " [--article-page KIND]\n";
  std::exit(2);
}

}  // namespace

FarmOptions ParseFarmOptions(int argc, char** argv) {
  FarmOptions o;
  std::map<std::string, int*> numbers = {
      {"--latency-ms", &o.latencyMs}, {"--feeds", &o.feeds},    {"--items-per-feed", &o.itemsPerFeed},
      {"--leagues", &o.leagues},      {"--weeks", &o.weeks},    {"--fixtures", &o.fixtures},
      {"--dates", &o.dates},          {"--page-kb", &o.pageKb}, {"--server-threads", &o.serverThreads}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-calibration") {
      o.calibration = false;
      continue;
    }
    if (arg == "--team-index") {
      o.teamIndex = true;
      continue;
    }
    if (arg == "--calibration-only") {
      o.calibrationOnly = true;
      continue;
    }
    // Bare flags have continued by now, so whatever is left consumes the next argument.
    if (i + 1 >= argc) {
      usage("missing value after " + arg);
    }
    const std::string value = argv[++i];
    if (arg == "--child-env") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        usage("--child-env takes NAME=VALUE");
      }
      // Split at the first '=': A=b=c sets A to "b=c". A repeated name keeps its last value.
      o.childEnv[value.substr(0, eq)] = value.substr(eq + 1);
      continue;
    }
    if (arg == "--article-page") {
      if (!HostileKindNamed(value)) {
        usage("unknown page kind " + value);
      }
      o.articlePage = value;
      continue;
    }
    if (arg == "--jobs") {
      o.news = value.find("news") != std::string::npos;
      o.schedule = value.find("schedule") != std::string::npos;
      continue;
    }
    auto it = numbers.find(arg);
    if (it == numbers.end()) {
      usage("unknown option " + arg);
    }
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // Trailing characters, as in 12x, leave end before the terminator; an overflowing number comes
    // back as LONG_MAX or LONG_MIN and fails the range.
    if (*end != '\0' || v < 0 || v > 100000) {
      usage("bad number " + value);
    }
    *it->second = static_cast<int>(v);
  }
  if (o.serverThreads < 1 || o.serverThreads > 64) {
    usage("--server-threads takes 1 to 64");
  }
  // Negatives were refused above, so zero weeks passes.
  if (o.dates < 1 || o.weeks > 52 || o.fixtures < 1) {
    usage("a week page needs a date row and a fixture; at most 52 weeks");
  }
  return o;
}

}  // namespace bench
