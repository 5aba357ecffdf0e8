#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line: the program defines no options, so any option ends the run.
namespace cli {

// Why the command line was refused: the text for standard error and the exit status.
struct Rejection {
  std::string message;
  int exitStatus = 2;
};

struct ParseResult {
  std::vector<std::string> arguments;  // what is left after the options, when accepted
  std::optional<Rejection> rejection;
};

// Reads the options at the front of args (the arguments after argument zero); gives the
// remaining arguments, or the usage text (after "bad flag syntax: ..." or "flag provided but not
// defined: ..." when it is not a help request) with exit status 2.
ParseResult Parse(const std::vector<std::string>& args, const std::string& argv0);

// Writes the rejection's text to standard error as it is, then ends the process with its status.
[[noreturn]] void Exit(const Rejection& rejection);

}  // namespace cli
