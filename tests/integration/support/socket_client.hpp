#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A blocking loopback client that speaks raw bytes, to see exactly what the fixture servers send.
class SocketClient {
 public:
  explicit SocketClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~SocketClient() { Close(); }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  // Closes the connection now rather than at destruction.
  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `count` bytes have arrived, the server closed, or `limit` passed.
  std::string Read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        break;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) {
        closedByPeer_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Reads one HTTP response: the head, then as many body bytes as Content-Length says.
  std::string ReadResponse(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    while (got.find("\r\n\r\n") == std::string::npos) {
      std::string more = Read(1, limit);
      if (more.empty()) {
        return got;
      }
      got += more;
    }
    std::size_t at = got.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
    return got + Read(length, limit);
  }

  // True when the server closes the connection within `limit` (after any bytes still in flight).
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    while (!closedByPeer_) {
      if (Read(1 << 20, limit).empty() && !closedByPeer_) {
        return false;
      }
    }
    return true;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
};
