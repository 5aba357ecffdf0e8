#pragma once

#include "support/child_process.hpp"
#include "support/services.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Runs the built sportscrape-inspect as a user would, against the harness's servers.
namespace inspecttest {

// Kick-off times are read in the local zone: a Central European one, so that the rule on "CEST"
// shows.
inline const std::string testZone = "Europe/Paris";

// Which build of the command runs: the one that the package installs, or the copy whose fetch
// limits are a few seconds and whose retry pauses a fraction of one, for the cases whose pages
// fail after every retry (the same code, so the same reading and messages).
enum class Build : std::uint8_t { production, shortLimits };

inline support::ProcessResult Inspect(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& extraEnv = {},
                                      Build build = Build::production) {
  std::map<std::string, std::string> env = support::internal::InheritedEnv();
  env["TZ"] = testZone;
  for (const auto& [name, value] : extraEnv) {
    env[name] = value;
  }
  std::vector<std::string> argv = {build == Build::production ? SPORTSCRAPE_INSPECT_BINARY
                                                              : SPORTSCRAPE_INSPECT_SHORT_LIMITS_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::RunProcess(argv, env, std::chrono::seconds(60));
}

// An absent field as the command's JSON writes it: null.
inline nlohmann::json OrNull(const utils::OptionalString& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
inline nlohmann::json OrNull(const utils::OptionalList& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// The JSON report of a run that succeeded; a failed run or output that is not JSON fails the test.
inline nlohmann::json JsonReport(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& extraEnv = {},
                                 Build build = Build::production) {
  std::vector<std::string> withJson = args;
  withJson.emplace_back("--json");
  const support::ProcessResult r = Inspect(withJson, extraEnv, build);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.out;
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// A run that fails with exitCode, in both forms: for people, with nothing on standard output,
// and with --json, whose output is one object holding its "error" alone (the test fails
// otherwise, and error is then empty).
struct Failure {
  support::ProcessResult people;
  support::ProcessResult scripts;
  std::string error;
};
inline Failure FailureInBothForms(const std::vector<std::string>& args, int exitCode,
                                  const std::map<std::string, std::string>& extraEnv = {},
                                  Build build = Build::production) {
  Failure f;
  f.people = Inspect(args, extraEnv, build);
  EXPECT_EQ(f.people.exitCode, exitCode) << f.people.err;
  EXPECT_EQ(f.people.out, "");
  std::vector<std::string> withJson = args;
  withJson.emplace_back("--json");
  f.scripts = Inspect(withJson, extraEnv, build);
  EXPECT_EQ(f.scripts.exitCode, exitCode) << f.scripts.err;
  const nlohmann::json parsed = nlohmann::json::parse(f.scripts.out, nullptr, false);
  const bool one =
      parsed.is_object() && parsed.size() == 1 && parsed.contains("error") && parsed["error"].is_string();
  EXPECT_TRUE(one) << f.scripts.out;
  if (one) {
    f.error = parsed["error"].get<std::string>();
  }
  return f;
}

// The cells of each table line of a report for people: lines indented by two blanks, cut at every
// run of two or more blanks.
inline std::vector<std::vector<std::string>> TableLines(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  ", 0) != 0) {
      continue;
    }
    std::vector<std::string> cells;
    std::size_t at = 2;
    while (at < line.size()) {
      std::size_t gap = line.find("  ", at);
      cells.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
      if (gap == std::string::npos) {
        break;
      }
      at = line.find_first_not_of(' ', gap);
      if (at == std::string::npos) {
        break;
      }
    }
    lines.push_back(std::move(cells));
  }
  return lines;
}

// The servers of a fetch through the proxy: Redis for the User-Agent and the fixture sites.
class InspectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::RedisServer::Get();
    support::FakeWeb::Get();
  }
  void SetUp() override {
    Web().Clear();
    support::RedisServer::Get().FlushAll();
  }
  static support::FakeWeb& Web() { return support::FakeWeb::Get(); }

  // Serves the page at http://host/path behind the proxy and gives that URL.
  std::string Serve(const std::string& host, const std::string& path, const std::string& body) {
    support::HttpResponse response;
    response.body = body;
    Web().Serve(host, path, std::move(response));
    return "http://" + host + path;
  }
};

}  // namespace inspecttest
