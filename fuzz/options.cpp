// The command-line option parser, with the input cut at NUL bytes into arguments.
#include "cli/options.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::Bytes(data, size);
  std::vector<std::string> args;
  while (!in.empty()) {
    const std::size_t cut = in.find('\0');
    args.emplace_back(in.substr(0, cut));
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }
  const std::string argv0 = "sportscrape";

  const cli::ParseResult result = cli::Parse(args, argv0);
  if (result.rejection) {
    const std::string& message = result.rejection->message;
    fuzz::Check(result.rejection->exitStatus == 2, "a refused command line exits with status 2");
    fuzz::Check(message.ends_with("Usage of " + argv0 + ":\n"), "a refusal ends with the usage line");
    fuzz::Check(result.arguments.empty(), "a refusal leaves no arguments");
    fuzz::Check(!args.empty() && args.front().starts_with('-'), "only an option is refused");
    return 0;
  }
  // Accepted: what is left is the tail of the arguments, after the options and a "--".
  fuzz::Check(result.arguments.size() <= args.size(), "the arguments left are a tail of the input");
  const std::size_t skipped = args.size() - result.arguments.size();
  for (std::size_t i = 0; i < result.arguments.size(); ++i) {
    fuzz::Check(result.arguments[i] == args[skipped + i], "the arguments left are a tail of the input");
  }
  // The program defines no option, so only "--" can be passed over.
  fuzz::Check(skipped == 0 || (skipped == 1 && args.front() == "--"), "nothing but -- is passed over");
  return 0;
}
