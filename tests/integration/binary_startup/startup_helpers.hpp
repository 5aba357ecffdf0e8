#pragma once

#include "support/services.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace startup {

// Every run gets a zone far from UTC, so that a date prefix in UTC or in the test's own zone
// shows. Etc/GMT-14 is UTC+14 (the POSIX sign is inverted).
inline const std::string runZone = "Etc/GMT-14";
inline constexpr long runZoneOffsetSeconds = 14 * 3600;

inline std::map<std::string, std::string> ZoneEnv() {
  return {{"TZ", runZone}};
}

// The environment of the database server, plus PATH and the run's zone.
inline std::map<std::string, std::string> DatabaseEnv() {
  std::map<std::string, std::string> env = support::PostgresServer::Get().Env();
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["TZ"] = runZone;
  return env;
}

// Runs the binary; a run that reaches a silent database hangs in its ping, hence the limit.
inline support::ProcessResult RunBinary(const std::vector<std::string>& args,
                                        const std::map<std::string, std::string>& env,
                                        std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::vector<std::string> argv = {SPORTSCRAPE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::RunProcess(argv, env, limit);
}

// True when something accepts TCP connections on 127.0.0.1:port.
inline bool PortAnswers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return answered;
}

inline std::string UsageLine() {
  return std::string("Usage of ") + SPORTSCRAPE_BINARY + ":\n";
}

inline std::string Describe(const std::vector<std::string>& args) {
  std::string text = "[";
  for (const auto& a : args) {
    text += (text.size() > 1 ? ", '" : "'") + a + "'";
  }
  return text + "]";
}

// Checks "YYYY/MM/DD HH:MM:SS " at the start of text against the clock in the run's zone.
inline ::testing::AssertionResult HasDatePrefix(const std::string& text) {
  if (text.size() < 20) {
    return ::testing::AssertionFailure() << "no date prefix in: " << text;
  }
  const std::string pattern = "dddd/dd/dd dd:dd:dd ";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) {
      return ::testing::AssertionFailure() << "no \"YYYY/MM/DD HH:MM:SS \" prefix in: " << text;
    }
  }
  std::tm tm{};
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(8, 2));
  tm.tm_hour = std::stoi(text.substr(11, 2));
  tm.tm_min = std::stoi(text.substr(14, 2));
  tm.tm_sec = std::stoi(text.substr(17, 2));
  long shown = static_cast<long>(timegm(&tm));
  long expected = static_cast<long>(std::time(nullptr)) + runZoneOffsetSeconds;
  if (std::labs(shown - expected) > 120) {
    return ::testing::AssertionFailure()
           << "the prefix of \"" << text.substr(0, 19) << "\" is not the local time in " << runZone;
  }
  return ::testing::AssertionSuccess();
}

// A fatal stop: exit status 1, nothing on standard output, and standard error holding one dated
// line with exactly `message`.
inline void ExpectFatal(const support::ProcessResult& r, const std::string& message) {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(HasDatePrefix(r.err));
  EXPECT_EQ(r.err.size() >= 20 ? r.err.substr(20) : r.err, message + "\n");
}

// A fatal stop whose message starts with `prefix` and carries a non-empty underlying error (the
// client's text may span lines).
inline void ExpectFatalStartingWith(const support::ProcessResult& r, const std::string& prefix) {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(HasDatePrefix(r.err));
  const std::string message = r.err.size() >= 20 ? r.err.substr(20) : r.err;
  EXPECT_EQ(message.rfind(prefix, 0), 0U) << "expected \"" << prefix << "...\", got: " << r.err;
  EXPECT_GT(message.size(), prefix.size() + 1) << "no underlying error in: " << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// A listening socket that nobody is meant to reach: tells afterwards whether anyone connected.
class ConnectionProbe {
 public:
  ConnectionProbe() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Unbound, listen would take a port on every interface: the test's servers stay on loopback.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~ConnectionProbe() { close(fd_); }
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;

  int Port() const { return port_; }
  // A finished handshake waits in the backlog even after the client has gone.
  bool Contacted() {
    int c = accept(fd_, nullptr, nullptr);
    if (c >= 0) {
      close(c);
      return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A stand-in for Redis on 127.0.0.1:6379 that gives every read one canned reply (or closes the
// connection when the reply is empty). The real server must be stopped first.
class FakeRedis {
 public:
  explicit FakeRedis(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(6379);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0;
    if (listening_) {
      thread_ = std::thread([this] { Serve(); });
    }
  }
  ~FakeRedis() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    close(fd_);
  }
  FakeRedis(const FakeRedis&) = delete;
  FakeRedis& operator=(const FakeRedis&) = delete;

  bool Listening() const { return listening_; }

 private:
  void Serve() {
    std::vector<int> clients;
    while (!stop_) {
      std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
      for (int c : clients) {
        fds.push_back({c, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 50) <= 0) {
        continue;
      }
      if (fds[0].revents & POLLIN) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients.push_back(c);
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
          continue;
        }
        char buffer[4096];
        ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n > 0 && !reply_.empty()) {
          send(fds[i].fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
          continue;
        }
        close(fds[i].fd);
        std::erase(clients, fds[i].fd);
      }
    }
    for (int c : clients) {
      close(c);
    }
  }

  std::string reply_;
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace startup
