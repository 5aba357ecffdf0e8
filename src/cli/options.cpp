#include "cli/options.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace cli {
namespace {

ParseResult reject(std::string message, const std::string& argv0) {
  message += "Usage of " + argv0 + ":\n";
  return {{}, Rejection{std::move(message), 2}};
}

}  // namespace

ParseResult Parse(const std::vector<std::string>& args, const std::string& argv0) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      return {{args.begin() + static_cast<std::ptrdiff_t>(i), args.end()}, std::nullopt};
    }
    if (arg == "--") {
      return {{args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()}, std::nullopt};
    }
    std::string_view name = arg;
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (name.front() == '-' || name.front() == '=') {
      return reject("bad flag syntax: " + arg + "\n", argv0);
    }
    // A value after "=" does not matter: no option exists to take it.
    name = name.substr(0, name.find('=', 1));
    if (name == "h" || name == "help") {
      return reject("", argv0);
    }
    return reject("flag provided but not defined: -" + std::string(name) + "\n", argv0);
  }
  return {};
}

void Exit(const Rejection& rejection) {
  const std::string& text = rejection.message;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Start-up has already built clients and a pool; like a fatal line, this stop skips their
  // destructors.
  std::_Exit(rejection.exitStatus);
}

}  // namespace cli
