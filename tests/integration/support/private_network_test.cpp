// The network namespace that each test process enters before main.
#include "support/private_network.hpp"

#include "support/services.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using support::internal::NetworkOfThisProcess;
using support::internal::PortHolder;

std::string networkOf(const std::string& pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + pid + "/ns/net", ec).string();
}

// A listening socket on a port of 127.0.0.1 chosen by the kernel; closed with the object.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PrivateNetwork, TheProcessHasALoopbackOfItsOwn) {
  const auto& network = NetworkOfThisProcess();
  if (!network.own) {
    GTEST_SKIP() << "no network namespace here: " << network.why;
  }
  EXPECT_EQ(network.why, "");
  // ctest, or whoever started this binary, stays on the network it had.
  const std::string mine = networkOf(std::to_string(getpid()));
  ASSERT_NE(mine, "");
  EXPECT_NE(mine, networkOf(std::to_string(getppid())));
  // The loopback is up: the servers can be reached.
  EXPECT_EQ(support::RedisServer::Get().Command({"PING"}), "PONG");
}

TEST(PrivateNetwork, PortHolderNamesTheListeningProgram) {
  Listener listener;
  ASSERT_GT(listener.Port(), 0);
  const std::string holder = PortHolder(listener.Port());
  EXPECT_NE(holder.find(" (pid " + std::to_string(getpid()) + ")"), std::string::npos) << holder;
  const std::string name = holder.substr(0, holder.find(" (pid "));
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(std::string("integration_support").rfind(name, 0), 0U) << name;  // comm keeps 15 bytes
}

TEST(PrivateNetwork, PortHolderSaysWhenNobodyListens) {
  int port = 0;
  {
    Listener listener;
    port = listener.Port();
  }
  ASSERT_GT(port, 0);
  EXPECT_EQ(PortHolder(port), "no program found listening there (it may just have ended)");
}

}  // namespace
