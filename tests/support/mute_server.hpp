#pragma once

#include "support/child_process.hpp"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

// A socket that listens on a free port of 127.0.0.1, and that port; the caller closes it.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

inline LoopbackListener ListenOnLoopback(int backlog) {
  LoopbackListener l;
  // Unbound, listen would take a port on every interface: the test's servers stay on loopback.
  l.fd = internal::BindLoopback(0);
  if (l.fd < 0 || listen(l.fd, backlog) != 0) {
    if (l.fd >= 0) {
      close(l.fd);
    }
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  l.port = internal::BoundPort(l.fd);
  return l;
}

// A port on 127.0.0.1 that takes connections (the kernel completes them into its backlog) and
// never reads or writes; it closes with the object, so no thread of its own is left behind.
class MuteServer {
 public:
  MuteServer() {
    const LoopbackListener l = ListenOnLoopback(64);
    fd_ = l.fd;
    port_ = l.port;
  }
  ~MuteServer() { close(fd_); }
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;
  int Port() const { return port_; }
  // Waits up to `limit` for a connection to reach the backlog; false when none came.
  bool WaitForConnection(std::chrono::milliseconds limit) const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace support
