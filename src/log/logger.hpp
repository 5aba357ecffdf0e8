#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The process-wide logger: lines on standard error, each prefixed with the local date and time
// ("2006/01/02 15:04:05 "), one write per line, a line feed added only when missing.
//
// Only the format strings are the program's own text. Every argument of a line, and the whole
// text given to Write and Fatal, is taken for outside text (a URL, a name from a page, a
// library's or the database's message): the password of any URL in it is hidden
// (url::Redacted), then it is escaped as OneLine does, so that no caller has to and nothing from
// outside can forge or rewrite a line or show a credential. A line made of clean texts is
// written byte for byte.
//
// When standard error is the journal's stream (JOURNAL_STREAM names its device and inode), each
// line starts with its syslog priority, which journald takes off and keeps as the entry's: "<3>"
// (error) for a fatal line, "<4>" (warning) for a line whose format starts with "[-] ", "<6>"
// (info) for every other line. The text after it is the same as anywhere else.
namespace logging {

// Outside text as it may stand in a line: line feed and carriage return as \n and \r, the other
// C0 controls and DEL as \xHH, the C1 controls, the line and paragraph separators (U+2028,
// U+2029) and the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069) as \uHHHH, and each byte that is not part of valid UTF-8 as \xHH. Tab stays, as does
// every other character; a backslash is not doubled.
std::string OneLine(std::string_view text);

namespace detail {

// The syslog priority of a line, written in front of it under journald.
enum class Priority { error, warning, info };

// A number is written as fmt writes it; anything else becomes its text, redacted and escaped.
template <typename T>
using Logged = std::conditional_t<std::is_arithmetic_v<std::remove_cvref_t<T>> &&
                                      !std::is_same_v<std::remove_cvref_t<T>, char>,
                                  std::remove_cvref_t<T>, std::string>;

std::string Outside(std::string_view text);

template <typename T>
Logged<T> Argument(T&& value) {
  if constexpr (std::is_same_v<Logged<T>, std::string>) {
    if constexpr (std::is_convertible_v<T, std::string_view>) {
      return Outside(std::string_view(value));
    } else {
      return Outside(fmt::format("{}", std::forward<T>(value)));
    }
  } else {
    return value;
  }
}

Priority PriorityOf(fmt::string_view format);
void WriteLine(Priority priority, std::string_view message);
[[noreturn]] void WriteFatalLine(std::string_view message);
[[noreturn]] void WriteLastLine(int exitStatus, std::string_view message);

}  // namespace detail

// Writes the text as one line.
void Write(std::string_view text);

// Writes the line, then ends the process at once with exit status 1: no destructors, no joins.
// The fatal hook, when one is set, runs first.
[[noreturn]] void Fatal(std::string_view text);

// Ends the process as Fatal does, with this exit status: for a run stopped from outside, whose
// last line says why.
[[noreturn]] void End(int exitStatus, std::string_view text);

// Runs just before a fatal line is written and the process ends with exitStatus, on the thread
// of that line, while the logger's lock is held so that no other thread's line comes between:
// it must not log through Write, Print, Fatal or End. Other threads go on meanwhile until they
// next log, so it stops first whatever of their work must not go on.
using FatalHook = void (*)(int exitStatus);
// Set once at start-up, before any other thread starts; nullptr removes it.
void SetFatalHook(FatalHook hook);

// Writes a line as Write does but without the logger's lock: only for the fatal hook, whose lines
// come before the fatal line.
void WriteFromFatalHook(std::string_view text);

template <typename... Args>
void Print(fmt::format_string<detail::Logged<Args>...> format, Args&&... args) {
  detail::WriteLine(detail::PriorityOf(fmt::string_view(format)),
                    fmt::format(format, detail::Argument(std::forward<Args>(args))...));
}

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<detail::Logged<Args>...> format, Args&&... args) {
  detail::WriteFatalLine(fmt::format(format, detail::Argument(std::forward<Args>(args))...));
}

// Makes an exception that escapes main or any thread end the process with one fatal line.
void InstallTerminateHandler();

}  // namespace logging
