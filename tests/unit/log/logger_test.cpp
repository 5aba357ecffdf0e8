#include "log/logger.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves as a regular expression in the line tests and in the death tests, so the leading ^
// matters when it is joined with other text.
const char* const prefixPattern = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
// 10 characters of date, a blank, 8 of time and a blank make 20.
constexpr std::size_t prefixLength = 20;  // "2006/01/02 15:04:05 "

// Sends standard error into a pipe while it lives and collects what arrives; a reader thread
// drains the pipe so that writers larger than the pipe buffer never block for good.
class StderrCapture {
 public:
  StderrCapture() {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of programs started meanwhile. The copy that dup2 puts on
    // descriptor 2 does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    // Keeps the real standard error for Finish. Closing fds[1] after the dup2 leaves descriptor 2
    // as the pipe's only write end here; with another one open the reader would not see the end.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    readEnd_ = fds[0];
    reader_ = std::thread([this] {
      char buffer[65536];
      ssize_t n;
      // read gives 0 once the write ends are closed and -1 on an error; both end the thread.
      while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  // Covers a test that a failed ASSERT leaves early: standard error is restored and the thread
  // joined.
  ~StderrCapture() { Finish(); }

  // Restores standard error and gives everything that was written to it meanwhile.
  const std::string& Finish() {
    // Makes a second call harmless: after an explicit Finish, the destructor finds saved_ at -1
    // and does nothing.
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);  // closes the last write end, so the reader sees the end
      ::close(saved_);
      saved_ = -1;
      // The join must come before text_ is read, since the reader thread appends to it until then.
      reader_.join();
      ::close(readEnd_);
    }
    return text_;
  }

 private:
  int saved_ = -1;
  int readEnd_ = -1;
  // Started in the constructor's body, when text_, although declared later, already exists.
  std::thread reader_;
  std::string text_;
};

// Sets TZ for one test and puts the previous zone back afterwards.
class ZoneOverride {
 public:
  explicit ZoneOverride(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      // Copied because the setenv below may invalidate the pointer from getenv.
      old_ = old;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneOverride() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set, in which case the destructor removes it; an empty TZ would not be
  // the same as none.
  std::optional<std::string> old_;
};

std::string prefixAt(std::time_t t, long offsetSeconds) {
  // Moving the instant by the offset and reading it as UTC gives the zone's wall time without
  // using TZ, so the expected text does not depend on the setting under test.
  const std::time_t shifted = t + offsetSeconds;
  std::tm utc{};
  ::gmtime_r(&shifted, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &utc);
  return buffer;
}

struct ZoneCase {
  const char* zone;
  long offsetSeconds;  // east of UTC
};

class LoggerZoneTest : public testing::TestWithParam<ZoneCase> {};

TEST_P(LoggerZoneTest, PrefixIsTheLocalTimeOfTheZone) {
  // Must come before the write, which has to see the changed zone.
  const ZoneOverride zone(GetParam().zone);
  StderrCapture capture;
  const std::time_t before = std::time(nullptr);
  logging::Write("zone check");
  const std::time_t after = std::time(nullptr);
  const std::string& out = capture.Finish();
  // The second may tick between the clock reads; the line must carry one of the two.
  EXPECT_TRUE(out == prefixAt(before, GetParam().offsetSeconds) + "zone check\n" ||
              out == prefixAt(after, GetParam().offsetSeconds) + "zone check\n")
      << out;
}

// In a POSIX TZ text the sign counts west of UTC, so XYZ-05:45 lies east, at 5 * 3600 + 45 * 60 =
// 20700 seconds.
INSTANTIATE_TEST_SUITE_P(Zones, LoggerZoneTest,
                         testing::Values(ZoneCase{"UTC0", 0}, ZoneCase{"XYZ-05:45", 5 * 3600 + 45 * 60},
                                         ZoneCase{"ABC+09:30", -(9 * 3600 + 30 * 60)},
                                         ZoneCase{"LONG-14", 14 * 3600}));

struct LineCase {
  std::string format;
  std::string written;  // what follows the prefix
};

class LoggerLineTest : public testing::TestWithParam<LineCase> {};

// A line feed of the program's own text ends the line; one is added only when missing.
TEST_P(LoggerLineTest, AddsALineFeedOnlyWhenMissing) {
  StderrCapture capture;
  logging::Print(fmt::runtime(GetParam().format));
  const std::string& out = capture.Finish();
  ASSERT_GE(out.size(), prefixLength);
  EXPECT_TRUE(testing::internal::RE::PartialMatch(out, testing::internal::RE(prefixPattern))) << out;
  EXPECT_EQ(out.substr(prefixLength), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Lines, LoggerLineTest,
                         testing::Values(LineCase{"hello", "hello\n"}, LineCase{"hello\n", "hello\n"},
                                         LineCase{"", "\n"}, LineCase{"\n", "\n"},
                                         LineCase{"two\n\n", "two\n\n"}, LineCase{"a\nb", "a\nb\n"},
                                         LineCase{"ends with cr\r", "ends with cr\r\n"}));

TEST(Logger, PrintFormatsItsArguments) {
  StderrCapture capture;
  logging::Print("New match #{} ({} - {})", 42, "Lyon", "Nice");
  const std::string& out = capture.Finish();
  ASSERT_GE(out.size(), prefixLength);
  EXPECT_EQ(out.substr(prefixLength), "New match #42 (Lyon - Nice)\n");
}

struct OutsideCase {
  const char* name;
  void (*write)();
  const char* written;  // what follows the prefix
};

void PrintTo(const OutsideCase& c, std::ostream* os) {
  *os << c.name;
}

class LoggerOutsideTextTest : public testing::TestWithParam<OutsideCase> {};

// Whatever the argument's type, its text is escaped; the format and numbers are not.
TEST_P(LoggerOutsideTextTest, IsEscapedInsideTheLogger) {
  StderrCapture capture;
  GetParam().write();
  const std::string& out = capture.Finish();
  ASSERT_GE(out.size(), prefixLength);
  EXPECT_EQ(out.substr(prefixLength), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LoggerOutsideTextTest,
    testing::Values(
        OutsideCase{"Literal", [] { logging::Print("Adding news {}", "http://h/a\nforged"); },
                    "Adding news http://h/a\\nforged\n"},
        OutsideCase{"String",
                    [] {
                      const std::string reason = "404 \x1b[31mNot Found";
                      logging::Print("http error: {}", reason);
                    },
                    "http error: 404 \\x1b[31mNot Found\n"},
        OutsideCase{
            "StringView",
            [] { logging::Print("[-] {} : {}", std::string_view("a\rb"), std::string_view("\xC2\x9B")); },
            "[-] a\\rb : \\u009b\n"},
        OutsideCase{"CharAndNumbers", [] { logging::Print("{}{:03}{}", '\n', 7, 2.5); }, "\\n0072.5\n"},
        OutsideCase{"Formatted", [] { logging::Print("{}", fmt::format("x{}", "\xE2\x80\xA8")); },
                    "x\\u2028\n"},
        OutsideCase{"TrailingLineFeed", [] { logging::Print("link {}", "a\n"); }, "link a\\n\n"},
        OutsideCase{"Write", [] { logging::Write("caf\xE9\tbar\n"); }, "caf\\xe9\tbar\\n\n"},
        // A URL's password is hidden before the text is escaped; the user name stays.
        OutsideCase{"Password",
                    [] { logging::Print("[+] Starting parse of source : {}", "http://editor:pw\x1b@h/f\n"); },
                    "[+] Starting parse of source : http://editor:***@h/f\\n\n"},
        OutsideCase{"PasswordInAMessage",
                    [] { logging::Write("redirect from http://u:secret@a/ to https://v:other@b/"); },
                    "redirect from http://u:***@a/ to https://v:***@b/\n"},
        OutsideCase{"WriteClean", [] { logging::Write("\xC3\x89quipe \\ 100 %"); },
                    "\xC3\x89quipe \\ 100 %\n"}),
    [](const testing::TestParamInfo<OutsideCase>& c) { return c.param.name; });

// Lines far larger than a pipe's buffer need several writes each; none may mix with another.
TEST(Logger, ConcurrentLinesStayWhole) {
  constexpr int threads = 8;
  constexpr int linesPerThread = 12;
  constexpr std::size_t payload = 200000;
  StderrCapture capture;
  {
    // The jthreads join when the inner block ends, so all lines are in the pipe before Finish
    // closes it.
    std::vector<std::jthread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([t] {
        // Each thread writes a letter of its own, 'a' to 'h', so a foreign piece in a line can be
        // seen.
        const std::string body(payload, static_cast<char>('a' + t));
        for (int i = 0; i < linesPerThread; ++i) {
          logging::Write(body);
        }
      });
    }
  }
  std::istringstream lines(capture.Finish());
  std::map<char, int> counts;
  std::string line;
  while (std::getline(lines, line)) {
    // Length and letter are both checked: a line cut or joined has the wrong size, a mixed one a
    // second letter.
    ASSERT_EQ(line.size(), prefixLength + payload);
    const char c = line[prefixLength];
    ASSERT_EQ(line.find_first_not_of(c, prefixLength), std::string::npos) << "mixed line";
    ++counts[c];
  }
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(threads));
  for (const auto& [c, n] : counts) {
    // Along with the 8 letters this accounts for all 96 lines.
    EXPECT_EQ(n, linesPerThread) << c;
  }
}

class LoggerDeathTest : public testing::Test {
 protected:
  // The threadsafe style starts the test program afresh for the child instead of only forking,
  // which matters as several of these tests start threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string onlyLine(const std::string& message) {
  // Anchored at both ends, so the child may write nothing besides this line. The message is used
  // as a pattern, so special characters in it would need escaping.
  return std::string(prefixPattern) + message + "\n$";
}

TEST_F(LoggerDeathTest, FatalWritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(logging::Fatal("boom"), testing::ExitedWithCode(1), onlyLine("boom"));
}

TEST_F(LoggerDeathTest, FatalfFormats) {
  EXPECT_EXIT(logging::Fatalf("unexpected arg : {}", "News"), testing::ExitedWithCode(1),
              onlyLine("unexpected arg : News"));
}

// The fatal operations escape outside text as Print does; the expected lines are regular
// expressions, so their backslashes are doubled once more.
TEST_F(LoggerDeathTest, FatalAndFatalfEscapeOutsideText) {
  EXPECT_EXIT(logging::Fatalf("unexpected arg : {}", "\x1b]0;owned\a"), testing::ExitedWithCode(1),
              onlyLine("unexpected arg : \\\\x1b]0;owned\\\\x07"));
  EXPECT_EXIT(logging::Fatal("server said\nforged"), testing::ExitedWithCode(1),
              onlyLine("server said\\\\nforged"));
}

// Exit handlers would run under exit(); the fatal stop must skip them.
TEST_F(LoggerDeathTest, FatalRunsNoExitHandlers) {
  // If the handler ran, its text would follow the fatal line and break the match at the end.
  EXPECT_EXIT(
      {
        std::atexit([] { (void)!::write(STDERR_FILENO, "cleanup ran\n", 12); });
        logging::Fatal("stop");
      },
      testing::ExitedWithCode(1), onlyLine("stop"));
}

TEST_F(LoggerDeathTest, FatalOnAWorkerEndsTheProcess) {
  // Should Fatal stop only its own thread, the join would return and the exit code be 0, which
  // fails the test.
  EXPECT_EXIT(
      {
        std::thread worker([] { logging::Fatal("from worker"); });
        worker.join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), onlyLine("from worker"));
}

// The hook runs on the thread of the fatal line, before it, so that its own line comes first and
// the fatal line is the last.
TEST_F(LoggerDeathTest, FatalRunsTheHookJustBeforeTheLine) {
  EXPECT_EXIT(
      {
        logging::SetFatalHook(
            [](int status) { logging::WriteFromFatalHook("hook ran for " + std::to_string(status)); });
        std::thread worker([] { logging::Fatal("from worker"); });
        worker.join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1),
      std::string(prefixPattern) + "hook ran for 1\n" + std::string(prefixPattern).substr(1) +
          "from worker\n$");
}

// A run stopped from outside ends as a fatal line does, with its own status, which the hook gets.
TEST_F(LoggerDeathTest, EndRunsTheHookAndExitsWithItsStatus) {
  EXPECT_EXIT(
      {
        logging::SetFatalHook(
            [](int status) { logging::WriteFromFatalHook("hook ran for " + std::to_string(status)); });
        std::thread worker([] { logging::End(143, "stopped"); });
        worker.join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(143),
      std::string(prefixPattern) + "hook ran for 143\n" + std::string(prefixPattern).substr(1) +
          "stopped\n$");
}

TEST_F(LoggerDeathTest, AHookThatThrowsStillEndsTheProcessWithOne) {
  EXPECT_EXIT(
      {
        logging::SetFatalHook([](int) { throw std::runtime_error("hook failed"); });
        logging::Fatal("boom");
      },
      testing::ExitedWithCode(1), onlyLine("boom"));
}

struct EscapeCase {
  const char* name;
  // Run as the body of a thread. The table's lambdas capture nothing, so they convert to a plain
  // function pointer.
  void (*escape)();
  const char* message;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in testing::Test a second
// time beside the fixture.
class TerminateTest : public LoggerDeathTest, public testing::WithParamInterface<EscapeCase> {};

TEST_P(TerminateTest, EscapingExceptionIsOneFatalLine) {
  EXPECT_EXIT(
      {
        logging::InstallTerminateHandler();
        std::thread worker(GetParam().escape);
        worker.join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), onlyLine(GetParam().message));
}

// The text depends on what is in flight: what() of a standard exception, a fixed text for other
// types such as the int 42, and another when terminate is called with nothing thrown.
INSTANTIATE_TEST_SUITE_P(
    Escapes, TerminateTest,
    testing::Values(
        EscapeCase{"StdException", [] { throw std::runtime_error("kaboom"); }, "uncaught exception: kaboom"},
        EscapeCase{"OtherType", [] { throw 42; }, "uncaught exception: unknown exception"},
        EscapeCase{"NoException", [] { std::terminate(); }, "terminate called without an active exception"}),
    [](const testing::TestParamInfo<EscapeCase>& c) { return c.param.name; });

}  // namespace
