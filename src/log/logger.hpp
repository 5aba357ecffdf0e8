#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

// The process-wide logger: lines on standard error, each prefixed with the local date and time
// ("2006/01/02 15:04:05 "), one write per line, a line feed added only when missing.
namespace logging {

void Write(std::string_view message);

// Writes the line, then ends the process at once with exit status 1: no destructors, no joins.
// The fatal hook, when one is set, runs between the two.
[[noreturn]] void Fatal(std::string_view message);

// Runs after a fatal line is written and before the process ends, on the thread that wrote it,
// while the logger's lock is held so that no other line follows: it must not log through Write,
// Print or Fatal. Other threads go on meanwhile until they next log.
using FatalHook = void (*)();
// Set once at start-up, before any other thread starts; nullptr removes it.
void SetFatalHook(FatalHook hook);

// Writes a line as Write does but without the logger's lock: only for the fatal hook.
void WriteFromFatalHook(std::string_view message);

template <typename... Args>
void Print(fmt::format_string<Args...> format, Args&&... args) {
  Write(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

// Outside text (a link from a feed, a name from a page) as it may stand in a line: line breaks
// and the other control characters but tab are escaped as \n, \r and \xHH, so that the text can
// never start a line of its own in the log. Any other text comes back unchanged.
std::string OneLine(std::string_view text);

// Makes an exception that escapes main or any thread end the process with one fatal line.
void InstallTerminateHandler();

}  // namespace logging
