/*
 * Checks that requests::init() ends the process with exit code 1 and a fatal line quoting the
 * reply when Redis is down or answers the ping with anything but PONG. SetUp stops the shared
 * Redis server, so that the parameterised tests can bind port 6379 to a server of their own;
 * TearDown starts it again and runs init() in the test process. The init() under test runs in the
 * child process of EXPECT_EXIT, so its exit leaves the tests running, and the pattern is matched
 * against what that child wrote to stderr.
 */
#include "requests/fetcher.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A stand-in for Redis on 127.0.0.1:6379 that answers every command with one fixed reply.
class FixedReplyServer {
 public:
  explicit FixedReplyServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(6379);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding and listening are done before the thread starts, so Listening() is final once the
    // constructor returns and a client can connect from then on.
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FixedReplyServer() {
    // The thread uses fd_ until it sees the flag, so the socket is closed only after the join.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool Listening() const { return listening_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ again when nobody connects.
      if (poll(&p, 1, 50) <= 0) {
        continue;
      }
      int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        continue;
      }
      char buf[512];
      pollfd c{conn, POLLIN, 0};
      if (poll(&c, 1, 2000) > 0 && read(conn, buf, sizeof buf) > 0) {
        (void)!write(conn, reply_.data(), reply_.size());
      }
      close(conn);
    }
  }

  std::string reply_;
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Start-up ends the process before anything else when Redis does not answer PONG.
class InitDeathTest : public testing::Test {
 protected:
  void SetUp() override { support::RedisServer::Get().Stop(); }
  // The pooled connections of the first start-up died with the server: start up afresh.
  void TearDown() override {
    support::RedisServer::Get().Start();
    requests::init();
  }
};

TEST_F(InitDeathTest, NoRedisServerGivesThePingLineWithAnEmptyText) {
  EXPECT_EXIT(requests::init(), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "unexpected response from redis PING conmmand : \n$");
}

struct OtherReply {
  const char* wire;  // what the server sends
  const char* text;  // what the fatal line shows
};

void PrintTo(const OtherReply& c, std::ostream* os) {
  *os << c.text;
}

class WrongPong : public InitDeathTest, public testing::WithParamInterface<OtherReply> {};

TEST_P(WrongPong, EndsStartUp) {
  FixedReplyServer server(GetParam().wire);
  ASSERT_TRUE(server.Listening());
  EXPECT_EXIT(requests::init(), testing::ExitedWithCode(1),
              std::string("unexpected response from redis PING conmmand : ") + GetParam().text + "\n$");
}

// The match is exact: lower case and a trailing blank both fail, and an error reply is shown as an
// empty text.
INSTANTIATE_TEST_SUITE_P(Replies, WrongPong,
                         testing::Values(OtherReply{"+PANG\r\n", "PANG"}, OtherReply{"+pong\r\n", "pong"},
                                         OtherReply{"-NOAUTH Authentication required.\r\n", ""},
                                         OtherReply{"+PONG \r\n", "PONG "}));

}  // namespace
