#include "support/services.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using support::RunProcess;

struct ExitCase {
  std::string script;
  int exitCode;
};

TEST(RunProcess, GivesTheExitStatusOr128PlusTheSignal) {
  const ExitCase cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 128 + 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(RunProcess({"/bin/sh", "-c", c.script}, {}, std::chrono::seconds(30)).exitCode, c.exitCode)
        << c.script;
  }
}

TEST(RunProcess, ReadsBothStreamsTogether) {
  // Far more than a pipe holds on each stream, written alternately: reading one stream to its
  // end before the other would hang.
  auto r = RunProcess({"/bin/sh", "-c",
                       "i=0; while [ $i -lt 200 ]; do head -c 4096 /dev/zero; head -c 4096 /dev/zero >&2; "
                       "i=$((i+1)); done"},
                      {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.size(), 200U * 4096);
  EXPECT_EQ(r.err.size(), 200U * 4096);
}

TEST(RunProcess, TheEnvironmentIsExactlyTheOneGiven) {
  auto r = RunProcess({"/usr/bin/env"}, {{"ONLY", "a b'c\\d"}}, std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "ONLY=a b'c\\d\n");
}

TEST(RunProcess, GivesThePeakResidentMemoryOfTheChild) {
  // 96 MiB written, so resident, then freed: the peak stays. A small child stays below it, though
  // not below this test process, whose pages the child shares from the fork to its exec.
  auto big =
      RunProcess({"/usr/bin/python3", "-c", "b = b'x' * (96 << 20); del b"}, {}, std::chrono::seconds(60));
  auto small = RunProcess({"/bin/true"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(big.exitCode, 0) << big.err;
  EXPECT_GE(big.maxRssKb, 96L << 10);
  EXPECT_GT(small.maxRssKb, 0);
  EXPECT_LT(small.maxRssKb, big.maxRssKb);
}

TEST(RunProcess, KillsAChildPastTheLimitAndFails) {
  support::ProcessResult r;
  EXPECT_NONFATAL_FAILURE(r = RunProcess({"/bin/sleep", "60"}, {}, std::chrono::seconds(1)),
                          "did not end within");
  EXPECT_EQ(r.exitCode, 128 + 9);
}

TEST(RunProcess, AProgramThatCannotRunFails) {
  EXPECT_NONFATAL_FAILURE(RunProcess({"/nonexistent/program"}, {}, std::chrono::seconds(5)), "cannot run");
}

}  // namespace
