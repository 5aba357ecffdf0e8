#include "support/child_process.hpp"
#include "support/fake_web_loop.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

// The proxy's side of a connection: the SOCKS5 greeting and CONNECT request (RFC 1928), the
// faults a test asked for, and the relay to a local server.
namespace support::internal {

// RFC 1928 greeting: version 5, the number of methods and the methods.
bool FakeWebLoop::SocksGreeting(Conn& c) {
  if (c.in.size() < 2) {
    return false;
  }
  if (static_cast<std::uint8_t>(c.in[0]) != 5) {
    c.closeAfterWrite = true;
    return false;
  }
  std::size_t count = static_cast<std::uint8_t>(c.in[1]);
  if (c.in.size() < 2 + count) {
    return false;
  }
  c.methods.assign(c.in.begin() + 2, c.in.begin() + static_cast<std::ptrdiff_t>(2 + count));
  c.in.erase(0, 2 + count);
  bool noAuth = std::find(c.methods.begin(), c.methods.end(), 0) != c.methods.end();
  c.out.Append(std::string{'\x05', noAuth ? '\x00' : '\xff'});
  if (!noAuth) {
    c.closeAfterWrite = true;
    return false;
  }
  c.phase = Phase::socksRequest;
  return true;
}

// The request: version, command, reserved, address type, address, port in network order.
bool FakeWebLoop::SocksRequest(std::uint64_t id, Conn& c) {
  if (c.in.size() < 5) {
    return false;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(c.in[i]); };
  ConnectRecord record;
  record.at = readAt_;
  record.methods = c.methods;
  record.command = byte(1);
  record.addressType = byte(3);
  std::size_t addressLength = 0;
  std::size_t addressStart = 4;
  switch (record.addressType) {
    case 1:
      addressLength = 4;
      break;
    case 3:
      addressLength = byte(4);
      addressStart = 5;
      break;
    case 4:
      addressLength = 16;
      break;
    default:
      break;
  }
  char reply = 0x00;
  if (byte(0) != 5) {
    c.closeAfterWrite = true;
    return false;
  }
  if (addressLength == 0 && record.addressType != 3) {
    reply = 0x08;  // address type not supported; the rest of the request cannot be framed
    c.in.clear();
  } else {
    std::size_t total = addressStart + addressLength + 2;
    if (c.in.size() < total) {
      return false;
    }
    const char* address = c.in.data() + addressStart;
    if (record.addressType == 3) {
      record.host.assign(address, addressLength);
    } else {
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(record.addressType == 1 ? AF_INET : AF_INET6, address, text, sizeof text);
      record.host = text;
    }
    record.port = byte(total - 2) << 8 | byte(total - 1);
    c.in.erase(0, total);
    if (record.command != 1) {
      reply = 0x07;  // command not supported
    } else if (shared_.refuseConnects) {
      reply = 0x05;  // connection refused
    }
    int relayPort = 0;
    std::optional<ConnectFault> fault;
    {
      std::lock_guard lock(shared_.mu);
      shared_.connects.push_back(record);
      auto relay = shared_.relays.find({record.host, record.port});
      if (relay != shared_.relays.end()) {
        relayPort = relay->second;
      }
      auto faulty = shared_.connectFaults.find(record.host);
      if (faulty != shared_.connectFaults.end() && faulty->second.served > 0) {
        --faulty->second.served;
      } else if (faulty != shared_.connectFaults.end() && faulty->second.failed > 0) {
        --faulty->second.failed;
        fault = faulty->second.fault;
      }
    }
    if (reply == 0x00 && fault == ConnectFault::refuse) {
      reply = 0x05;
    } else if (reply == 0x00 && fault == ConnectFault::resetBeforeReply) {
      c.resetOnClose = true;
      c.closeAfterWrite = true;
      return false;
    }
    c.resetAtRequest = fault == ConnectFault::resetAfterRequest;
    c.cutBodyAtRequest = fault == ConnectFault::cutBody;
    if (reply == 0x00 && relayPort != 0 && !StartRelay(id, c, relayPort)) {
      reply = 0x05;
    }
  }
  // Success and failure alike carry the bound address 0.0.0.0:0.
  c.out.Append(std::string{'\x05', reply, '\x00', '\x01', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'});
  if (reply != 0x00) {
    c.closeAfterWrite = true;
    return false;
  }
  if (c.phase == Phase::relay) {
    return true;  // bytes that came with the request go on to the relayed server
  }
  // From here on the proxy plays the target site itself; a TLS handshake is not HTTP and
  // ends the connection in httpRequest.
  c.phase = Phase::http;
  return true;
}

// Connects to the local server at once: a loopback connect either succeeds or is refused
// without waiting. Both ends are then relayed until one of them closes.
bool FakeWebLoop::StartRelay(std::uint64_t id, Conn& c, int localPort) {
  const int fd = ConnectLoopback(localPort);
  if (fd < 0) {
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::uint64_t peerId = nextId_++;
  Conn& peer = conns_[peerId];  // references to map elements survive a rehash
  peer.fd = fd;
  peer.phase = Phase::relay;
  peer.peer = id;
  c.phase = Phase::relay;
  c.peer = peerId;
  Watch(fd, EPOLLIN | EPOLLRDHUP, peerId);
  return true;
}

// Hands what one end of a relay has read to the other end.
void FakeWebLoop::RelayIn(Conn& c) {
  auto it = conns_.find(c.peer);
  if (c.in.empty() || it == conns_.end()) {
    c.in.clear();
    return;
  }
  it->second.out.Append(std::move(c.in));
  c.in.clear();
  Flush(it->first, it->second);
}

}  // namespace support::internal
