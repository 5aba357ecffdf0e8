// A database server that sends a notice in the same packet as the end of its login: the
// program's standard error still holds its own log lines only.
#include "support/checked_run.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string int32(std::uint32_t v) {
  const std::uint32_t n = htonl(v);
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

// One backend message: its type byte, its length (which counts itself) and its body.
std::string message(char type, const std::string& body) {
  return std::string(1, type) + int32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

std::string noticeFields(const std::string& text) {
  return std::string("SWARNING") + '\0' + "VWARNING" + '\0' + "C01000" + '\0' + "M" + text + '\0' + '\0';
}

// Just enough of the server side of the protocol for one login and one empty statement: no
// encryption, no password, a notice right before ReadyForQuery and another after the statement.
class NoticingServer {
 public:
  NoticingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Unbound, listen would take a port on every interface: the test's servers stay on loopback.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    socklen_t length = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~NoticingServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  NoticingServer(const NoticingServer&) = delete;
  NoticingServer& operator=(const NoticingServer&) = delete;

  int Port() const { return port_; }
  int Logins() const { return logins_; }

 private:
  // Reads exactly n bytes, false when the client is gone or the server stops.
  bool ReadExactly(int fd, std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n) {
      pollfd p{fd, POLLIN, 0};
      if (stop_ || poll(&p, 1, 100) < 0) {
        return false;
      }
      if ((p.revents & (POLLIN | POLLHUP)) == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got <= 0) {
        return false;
      }
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  std::uint32_t LengthOf(const std::string& four) {
    std::uint32_t n = 0;
    std::memcpy(&n, four.data(), 4);
    return ntohl(n);
  }

  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        continue;
      }
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) {
        Session(fd);
        close(fd);
      }
    }
  }

  void Session(int fd) {
    std::string head;
    std::string body;
    // Requests for TLS or GSSAPI encryption come first, as 8 bytes: "N" turns them down.
    for (;;) {
      if (!ReadExactly(fd, head, 4) || !ReadExactly(fd, body, LengthOf(head) - 4)) {
        return;
      }
      const std::uint32_t code = LengthOf(body.substr(0, 4));
      if (code != 80877103 && code != 80877104) {
        break;
      }
      send(fd, "N", 1, MSG_NOSIGNAL);
    }
    ++logins_;
    const std::string login = message('R', int32(0)) +
                              message('S', std::string("server_version\0"
                                                       "15.0\0",
                                                       20)) +
                              message('S', std::string("client_encoding\0"
                                                       "UTF8\0",
                                                       21)) +
                              message('K', int32(4242) + int32(99)) +
                              message('N', noticeFields(loginNotice)) + message('Z', "I");
    send(fd, login.data(), login.size(), MSG_NOSIGNAL);
    // Frontend messages from here on: a type byte and a length. The ping is an empty query.
    for (;;) {
      std::string type;
      if (!ReadExactly(fd, type, 1) || !ReadExactly(fd, head, 4) ||
          !ReadExactly(fd, body, LengthOf(head) - 4)) {
        return;
      }
      if (type == "X") {
        return;
      }
      const std::string answer =
          message('I', "") + message('N', noticeFields(queryNotice)) + message('Z', "I");
      send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> logins_{0};
  std::thread thread_;

 public:
  static constexpr const char* loginNotice = "notice sent with the end of the login";
  static constexpr const char* queryNotice = "notice sent after the statement";
};

TEST(PostgresNotices, NeverReachStandardError) {
  support::RedisServer::Get();
  NoticingServer server;
  auto result = support::RunChecked(
      {}, {{"POSTGRES_HOST", "127.0.0.1"}, {"POSTGRES_PORT", std::to_string(server.Port())}}, 60s);
  EXPECT_EQ(server.Logins(), 1);
  // Start-up got through the login and the ping, so the empty command line is what ends it.
  EXPECT_EQ(result.exitCode, 1);
  const std::string expected = "unexpected number of args : len([]) != 1\n";
  EXPECT_EQ(result.err.size(), 20 + expected.size()) << result.err;
  EXPECT_EQ(result.err.substr(result.err.size() < 20 ? 0 : 20), expected);
  EXPECT_EQ(result.err.find("notice"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

}  // namespace
