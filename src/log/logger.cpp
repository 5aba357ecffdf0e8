#include "log/logger.hpp"

#include "url/url.hpp"
#include "utils/utf8.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace logging {
namespace {

std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

std::atomic<FatalHook> fatalHook{nullptr};

// True when standard error is the stream that systemd connected to the journal: JOURNAL_STREAM
// holds its device and inode in decimal, "DEV:INODE". A child that inherited the variable but
// writes elsewhere (a pipe, a file) sees other numbers and writes plain lines.
bool toJournal() {
  static const bool journal = [] {
    // Read once, before any line; no thread of the program changes the environment.
    const char* value = std::getenv("JOURNAL_STREAM");  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
      return false;
    }
    const std::string_view text(value);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      return false;
    }
    const auto number = [](std::string_view digits, unsigned long long& out) {
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return error == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    };
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat standardError {};
    return number(text.substr(0, colon), device) && number(text.substr(colon + 1), inode) &&
           ::fstat(STDERR_FILENO, &standardError) == 0 && standardError.st_dev == device &&
           standardError.st_ino == inode;
  }();
  return journal;
}

// The syslog priorities of journald's stream protocol: err, warning and info.
std::string_view journalPrefix(detail::Priority priority) {
  switch (priority) {
    case detail::Priority::error:
      return "<3>";
    case detail::Priority::warning:
      return "<4>";
    case detail::Priority::info:
      return "<6>";
  }
  return "";
}

std::string line(detail::Priority priority, std::string_view message) {
  // localtime_r need not read TZ by itself, so the zone is loaded once before the first line.
  static const bool zoneLoaded = [] {
    tzset();
    return true;
  }();
  (void)zoneLoaded;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string out = toJournal() ? std::string(journalPrefix(priority)) : std::string();
  out += fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  out.append(message);
  if (out.back() != '\n') {
    out.push_back('\n');
  }
  return out;
}

// Standard error may be a pipe: a write can be cut short or interrupted, so it is resumed until
// the line is out or the descriptor fails for good.
void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void onTerminate() {
  std::string what = "terminate called without an active exception";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      what = "uncaught exception: unknown exception";
    }
  }
  Fatal(what);
}

// Appends the escape of a character that may not stand in a line as it is; false for any other.
bool appendEscape(std::string& out, char32_t c) {
  if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
  } else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
             (c >= 0x2066 && c <= 0x2069)) {
    // C1 controls (U+009B is CSI), the line and paragraph separators, and the bidirectional
    // embeddings, overrides and isolates, which reorder what a terminal shows after them.
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  } else {
    return false;
  }
  return true;
}

}  // namespace

namespace detail {

std::string Outside(std::string_view text) {
  return OneLine(url::Redacted(text));
}

Priority PriorityOf(fmt::string_view format) {
  return std::string_view(format.data(), format.size()).starts_with("[-] ") ? Priority::warning
                                                                            : Priority::info;
}

void WriteLine(Priority priority, std::string_view message) {
  const std::string text = line(priority, message);
  const std::lock_guard<std::mutex> lock(writeMutex());
  writeAll(text);
}

void WriteFatalLine(std::string_view message) {
  WriteLastLine(1, message);
}

void WriteLastLine(int exitStatus, std::string_view message) {
  // The lock is kept until the process is gone, so no other thread writes a line from here on,
  // and the hook's lines come before this one, which is the last.
  writeMutex().lock();
  if (const FatalHook hook = fatalHook.load()) {
    // Whatever the hook meets, the process ends here with this status.
    try {
      hook(exitStatus);
    } catch (...) {
    }
  }
  writeAll(line(Priority::error, message));
  std::_Exit(exitStatus);
}

}  // namespace detail

void Write(std::string_view text) {
  detail::WriteLine(detail::Priority::info, detail::Outside(text));
}

void Fatal(std::string_view text) {
  detail::WriteFatalLine(detail::Outside(text));
}

void End(int exitStatus, std::string_view text) {
  detail::WriteLastLine(exitStatus, detail::Outside(text));
}

void SetFatalHook(FatalHook hook) {
  fatalHook.store(hook);
}

void WriteFromFatalHook(std::string_view text) {
  writeAll(line(detail::Priority::info, detail::Outside(text)));
}

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const utils::DecodedRune rune = utils::DecodeRune(text);
    const std::string_view bytes = text.substr(0, rune.size);
    text.remove_prefix(rune.size);
    if (!rune.Valid()) {
      // Each byte that begins no valid sequence, so that a terminal reading another encoding
      // (where 0x9B alone is CSI) gets no control from it either.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes.front()));
    } else if (!appendEscape(out, rune.codePoint)) {
      out += bytes;
    }
  }
  return out;
}

void InstallTerminateHandler() {
  std::set_terminate(onTerminate);
}

}  // namespace logging
