/*
 * Compares parseEnvironment with a real /bin/sh. Accepted forms are parsed and also sourced by the
 * shell, and the two values must agree, so the first test needs no table of expected values but
 * does need a shell at run time. Refused forms must give an error that starts with the line number
 * and the reason. shReads is the shell's side: it writes the text to a temporary file and collects
 * what a child process prints.
 */
#include "inspect/commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace inspect {
namespace {

// What sh makes of the file: the value of V after "set -a; . FILE".
std::string shReads(const std::string& text) {
  // The process id keeps two test processes from sharing a file; calls within one process reuse
  // the path and overwrite it.
  const std::string file = ::testing::TempDir() + "inspect-environment-test-" + std::to_string(::getpid());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(file, std::ios::binary) << text;
  // The path reaches the quoted script as $0, and printf %s adds no line feed, so the output is
  // the bare value.
  const std::string command = "/bin/sh -c 'set -a; . \"$0\"; printf %s \"$V\"' " + file;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> buffer{};
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) {
    out.append(buffer.data(), n);
  }
  return out;
}

// The forms that the file's own comment and the README write, read as sh reads them.
TEST(EnvironmentFile, ReadsWhatShReads) {
  const std::vector<std::string> lines = {
      "V='pa ss'\"'\"'wo\\rd'", "V='x # not a comment'", "V='$HOME `id`'", "V=plain-value_1.2:3@4%5+6,7=8",
      "V=\"double quoted\"",    "  V='indented'  ",      "V=''",           "V='a'b\"c\"",
      "V='tab\there'",          "V='two  blanks  '",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string text = "# comment\n\nW='other'\n" + line + "\n";
    auto variables = parseEnvironment(text);
    ASSERT_TRUE(variables.ok()) << variables.error().message;
    // The comment and the blank line yield no entry, and the two assignments keep their order in
    // the file.
    ASSERT_EQ(variables->size(), 2u);
    EXPECT_EQ((*variables)[0], (std::pair<std::string, std::string>{"W", "other"}));
    EXPECT_EQ((*variables)[1].first, "V");
    EXPECT_EQ((*variables)[1].second, shReads(text));
  }
}

// Forms that sh and systemd read differently, or not at all: refused with the line named.
TEST(EnvironmentFile, RefusesWhatTheReadersTakeApart) {
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {
           Case{"V=$HOME", "line 2: '$' outside quotes"},
           Case{"V=two words", "line 2: text after the value"},
           Case{"V=\"a$b\"", "line 2: '$' between double quotes"},
           Case{"V=\"a\\b\"", "line 2: '\\' between double quotes"},
           Case{"V='unclosed", "line 2: a single quote is not closed"},
           Case{"V='x' # comment", "line 2: text after the value"},
           Case{"V = 'x'", "line 2: not NAME='value'"},
           Case{"1V='x'", "line 2: not NAME='value'"},
           Case{"export V='x'", "line 2: not NAME='value'"},
           Case{"V=a\\b", "line 2: '\\' outside quotes"},
       }) {
    SCOPED_TRACE(c.line);
    auto variables = parseEnvironment(std::string("# comment\n") + c.line + "\n");
    ASSERT_FALSE(variables.ok());
    // rfind from position 0 matches only at the start, so the message may go on after the expected
    // part.
    EXPECT_EQ(variables.error().message.rfind(c.message, 0), 0u) << variables.error().message;
  }
}

}  // namespace
}  // namespace inspect
