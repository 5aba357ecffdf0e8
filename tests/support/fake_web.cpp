#include "support/child_process.hpp"
#include "support/fake_web_http.hpp"
#include "support/private_network.hpp"
#include "support/services.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace support {
namespace {

using internal::HarnessError;
using Clock = std::chrono::steady_clock;

constexpr int proxyPort = 9050;  // fixed by the program under test

std::string reasonFor(int status) {
  switch (status) {
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    default:
      return "Redirect";
  }
}

int listenLoopback(int port, std::string* error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1024) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

// Routes and records, shared by the test threads and the event loop.
struct FakeWebShared {
  mutable std::mutex mu;
  // Shared, so that the loop takes a route without copying its body under the lock.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const HttpResponse>> routes;
  std::vector<ConnectRecord> connects;
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, int>, int> relays;  // CONNECT target to a local port
  struct ConnectFaults {
    int served;  // CONNECTs still to serve before the faults
    int failed;  // faults still to come
    ConnectFault fault;
  };
  std::map<std::string, ConnectFaults> connectFaults;  // by host
  std::atomic<bool> refuseConnects{false};
  std::atomic<std::uint64_t> proxyAccepted{0};
  std::atomic<std::uint64_t> directAccepted{0};
};

// One thread, one epoll set: its connections, a wake-up event for Stop and for connections handed
// over, and the delayed answers in a timer queue that sets the epoll time-out. The first loop also
// holds the two listeners and hands each accepted connection to itself or one of the helper loops
// in turn; a connection stays with its loop until it closes.
class FakeWebLoop {
 public:
  // A helper loop: serves the connections that the listening loop hands to it.
  explicit FakeWebLoop(FakeWebShared& shared) : shared_(shared) { StartThread(); }

  FakeWebLoop(FakeWebShared& shared, int directPort, std::vector<FakeWebLoop*> helpers)
      : shared_(shared), helpers_(std::move(helpers)) {
    std::string error;
    // Bounded: a previous test process may still be letting go of the port.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((proxyFd_ = listenLoopback(proxyPort, &error)) < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (proxyFd_ < 0) {
      throw HarnessError(
          "127.0.0.1:9050 is taken by " + internal::PortHolder(proxyPort) +
          "; the tests serve their SOCKS5 proxy there, and this process has no network namespace "
          "of its own (" +
          internal::NetworkOfThisProcess().why +
          ") to serve it in. Stop the other program and run the tests again" +
          (error.empty() ? std::string() : " (" + error + ")"));
    }
    directFd_ = listenLoopback(directPort, &error);
    if (directFd_ < 0) {
      close(proxyFd_);
      throw HarnessError("cannot listen on 127.0.0.1:" + std::to_string(directPort) + ": " + error);
    }
    directPort_ = boundPort(directFd_);
    StartThread();
  }

  ~FakeWebLoop() {
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    thread_.join();
    for (auto& [id, conn] : conns_) {
      close(conn.fd);
    }
    for (const Adopted& a : adopted_) {
      close(a.fd);
    }
    if (proxyFd_ >= 0) {
      close(proxyFd_);
      close(directFd_);
    }
    close(wakeFd_);
    close(timerFd_);
    close(epollFd_);
  }

  FakeWebLoop(const FakeWebLoop&) = delete;
  FakeWebLoop& operator=(const FakeWebLoop&) = delete;

  int DirectPort() const { return directPort_; }

  // Takes an accepted connection over from the listening loop.
  void Adopt(int fd, bool viaProxy) {
    {
      std::lock_guard lock(adoptMu_);
      adopted_.push_back(Adopted{fd, viaProxy});
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  }

 private:
  struct Adopted {
    int fd;
    bool viaProxy;
  };

  void StartThread() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (proxyFd_ >= 0) {
      Watch(proxyFd_, EPOLLIN, proxyTag);
      Watch(directFd_, EPOLLIN, directTag);
    }
    Watch(wakeFd_, EPOLLIN, wakeTag);
    Watch(timerFd_, EPOLLIN, timerTag);
    thread_ = std::thread([this] { Run(); });
  }

  enum class Phase { socksGreeting, socksRequest, http, relay };

  // What a connection still has to send, in order: bytes of its own (SOCKS replies, relayed
  // bytes, response heads) and route bodies, which are sent from the shared route itself and
  // never copied.
  class OutQueue {
   public:
    bool Empty() const { return pieces_.empty(); }

    void Append(std::string bytes) {
      if (!bytes.empty()) {
        pieces_.push_back(Piece{std::move(bytes), nullptr, 0});
      }
    }

    // The first size bytes of the route's body.
    void AppendBody(std::shared_ptr<const HttpResponse> route, std::size_t size) {
      if (size > 0) {
        pieces_.push_back(Piece{std::string(), std::move(route), size});
      }
    }

    // Points iov at what is left to send, from the front; gives the number of entries used.
    int Gather(iovec* iov, int max) const {
      int n = 0;
      for (auto it = pieces_.begin(); it != pieces_.end() && n < max; ++it, ++n) {
        std::string_view bytes = it->Bytes();
        if (n == 0) {
          bytes.remove_prefix(frontPos_);
        }
        iov[n].iov_base = const_cast<char*>(bytes.data());
        iov[n].iov_len = bytes.size();
      }
      return n;
    }

    // Drops the first sent bytes.
    void Consume(std::size_t sent) {
      while (sent > 0) {
        const std::size_t left = pieces_.front().Bytes().size() - frontPos_;
        if (sent < left) {
          frontPos_ += sent;
          return;
        }
        sent -= left;
        pieces_.pop_front();
        frontPos_ = 0;
      }
    }

   private:
    struct Piece {
      std::string own;
      std::shared_ptr<const HttpResponse> route;  // set for a body
      std::size_t size;
      std::string_view Bytes() const { return route ? std::string_view(route->body).substr(0, size) : own; }
    };
    std::deque<Piece> pieces_;
    std::size_t frontPos_ = 0;  // bytes of the first piece already sent
  };

  // A rendered answer: its head, then the first bodySize bytes of route's body when route is
  // set (a body made for the request, compressed here, is part of the head's bytes).
  struct Answer {
    std::string head;
    std::shared_ptr<const HttpResponse> route;
    std::size_t bodySize = 0;
  };

  struct Conn {
    int fd = -1;
    bool viaProxy = false;
    Phase phase = Phase::http;
    std::vector<std::uint8_t> methods;
    std::string in;
    OutQueue out;
    bool waiting = false;          // a delayed answer is due: later requests wait their turn
    bool silent = false;           // a request that is never answered: ignore the rest
    bool closeAfterWrite = false;  // close once out is sent
    bool resetOnClose = false;     // close with SO_LINGER 0, so that the client sees a reset
    bool resetAtRequest = false;   // the tunnel's fault: reset once the first request has come
    bool writeWatched = false;
    std::uint64_t peer = 0;  // the other end of a relayed CONNECT, 0 when none
  };

  struct Timer {
    Clock::time_point when;
    std::uint64_t conn;
    Answer answer;
    bool closeAfter;
    bool operator>(const Timer& other) const { return when > other.when; }
  };

  // epoll data: small values are the fixed descriptors, larger ones connection ids.
  static constexpr std::uint64_t proxyTag = 1;
  static constexpr std::uint64_t directTag = 2;
  static constexpr std::uint64_t wakeTag = 3;
  static constexpr std::uint64_t timerTag = 4;

  void Watch(int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
  }

  void Run() {
    std::vector<epoll_event> events(256);
    while (!stopping_) {
      ArmTimer();
      int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), -1);
      if (n < 0 && errno != EINTR) {
        break;
      }
      for (int i = 0; i < n; ++i) {
        std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
        std::uint32_t ev = events[static_cast<std::size_t>(i)].events;
        if (tag == wakeTag) {
          std::uint64_t count = 0;
          [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
          AdoptAll();
          continue;
        }
        if (tag == timerTag) {
          std::uint64_t expirations = 0;
          [[maybe_unused]] ssize_t got = read(timerFd_, &expirations, sizeof expirations);
          continue;
        }
        if (tag == proxyTag || tag == directTag) {
          AcceptAll(tag == proxyTag ? proxyFd_ : directFd_, tag == proxyTag);
          continue;
        }
        OnConnEvent(tag, ev);
      }
      FireTimers();
    }
  }

  // The timer descriptor fires at the earliest due answer, to the microsecond: a millisecond
  // epoll time-out would add up to a millisecond to every delayed answer.
  void ArmTimer() {
    itimerspec deadline{};
    if (!timers_.empty()) {
      const auto since = timers_.front().when.time_since_epoch();
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
      deadline.it_value.tv_sec = secs.count();
      deadline.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
      if (deadline.it_value.tv_sec == 0 && deadline.it_value.tv_nsec == 0) {
        deadline.it_value.tv_nsec = 1;  // zero would disarm it
      }
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &deadline, nullptr);
  }

  void AcceptAll(int listenFd, bool viaProxy) {
    for (;;) {
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        return;  // EAGAIN, or a connection that died in the backlog
      }
      ++(viaProxy ? shared_.proxyAccepted : shared_.directAccepted);
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Room for a whole large page, so that one send() takes it and the loop moves on.
      int sendBuffer = 4 << 20;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
      const std::size_t turn = nextLoop_++ % (helpers_.size() + 1);
      if (turn == 0) {
        Serve(fd, viaProxy);
      } else {
        helpers_[turn - 1]->Adopt(fd, viaProxy);
      }
    }
  }

  void AdoptAll() {
    std::vector<Adopted> taken;
    {
      std::lock_guard lock(adoptMu_);
      taken.swap(adopted_);
    }
    for (const Adopted& a : taken) {
      Serve(a.fd, a.viaProxy);
    }
  }

  void Serve(int fd, bool viaProxy) {
    std::uint64_t id = nextId_++;
    Conn& c = conns_[id];
    c.fd = fd;
    c.viaProxy = viaProxy;
    c.phase = viaProxy ? Phase::socksGreeting : Phase::http;
    Watch(fd, EPOLLIN | EPOLLRDHUP, id);
  }

  void OnConnEvent(std::uint64_t id, std::uint32_t ev) {
    auto it = conns_.find(id);
    if (it == conns_.end()) {
      return;
    }
    Conn& c = it->second;
    if (ev & (EPOLLERR | EPOLLHUP)) {
      CloseConn(id);
      return;
    }
    if (ev & EPOLLOUT) {
      if (!Flush(id, c)) {
        return;
      }
    }
    if (ev & (EPOLLIN | EPOLLRDHUP)) {
      char buffer[65536];
      for (;;) {
        ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          if (!c.silent) {
            c.in.append(buffer, static_cast<std::size_t>(got));
          }
          if (static_cast<std::size_t>(got) < sizeof buffer) {
            break;
          }
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
          break;
        }
        if (c.phase == Phase::relay) {
          RelayIn(c);  // what came with the end still goes across
        }
        CloseConn(id);  // the client went away (or broke the connection)
        return;
      }
      readAt_ = Clock::now();  // every byte read so far had arrived by now
      Process(id, c);
    }
  }

  // Moves a connection as far as its buffered bytes allow.
  void Process(std::uint64_t id, Conn& c) {
    for (;;) {
      if (c.silent || c.waiting || c.closeAfterWrite) {
        break;
      }
      if (c.phase == Phase::relay) {
        RelayIn(c);
        break;
      }
      if (c.phase == Phase::socksGreeting) {
        if (!SocksGreeting(c)) {
          break;
        }
      } else if (c.phase == Phase::socksRequest) {
        if (!SocksRequest(id, c)) {
          break;
        }
      } else if (!HttpRequest(id, c)) {
        break;
      }
    }
    Flush(id, c);
  }

  // RFC 1928 greeting: version 5, the number of methods and the methods.
  bool SocksGreeting(Conn& c) {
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
  bool SocksRequest(std::uint64_t id, Conn& c) {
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
  bool StartRelay(std::uint64_t id, Conn& c, int localPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(localPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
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
  void RelayIn(Conn& c) {
    auto it = conns_.find(c.peer);
    if (c.in.empty() || it == conns_.end()) {
      c.in.clear();
      return;
    }
    it->second.out.Append(std::move(c.in));
    c.in.clear();
    Flush(it->first, it->second);
  }

  bool HttpRequest(std::uint64_t id, Conn& c) {
    internal::ParsedRequest parsed;
    internal::ParseState state = internal::ParseRequest(c.in, &parsed);
    if (state == internal::ParseState::incomplete) {
      return false;
    }
    if (state == internal::ParseState::bad) {
      c.in.clear();
      c.closeAfterWrite = true;  // after the answers already due
      return false;
    }
    c.in.erase(0, parsed.consumed);
    parsed.request.viaProxy = c.viaProxy;
    std::shared_ptr<const HttpResponse> route;
    {
      std::lock_guard lock(shared_.mu);
      shared_.requests.push_back(parsed.request);
      auto found = shared_.routes.find({parsed.request.host, parsed.request.target});
      if (found != shared_.routes.end()) {
        route = found->second;
      }
    }
    if (!route) {
      static const auto notFound = std::make_shared<const HttpResponse>(internal::NotFound());
      route = notFound;
    }
    const HttpResponse& response = *route;
    if (response.neverAnswer) {
      c.silent = true;
      c.in.clear();
      return false;
    }
    if (response.resetConnection || c.resetAtRequest) {
      c.in.clear();
      c.resetOnClose = true;
      c.closeAfterWrite = true;  // after the answers already due
      return false;
    }
    bool closeAfter = !parsed.keepAlive || response.closeMidBody || response.closeMidHead;
    internal::RenderedResponse rendered =
        internal::RenderResponse(response, parsed.request, !parsed.keepAlive);
    Answer answer;
    answer.head = std::move(rendered.head);
    if (rendered.bodyIsOwn) {
      answer.head += rendered.ownBody;
    } else {
      answer.route = std::move(route);
      answer.bodySize = rendered.bodySize;
    }
    if (response.delay.count() > 0) {
      c.waiting = true;
      // From the moment its bytes were read, not from this turn of the loop: the requests read
      // before it in the same turn do not delay its answer.
      timers_.push_back(Timer{readAt_ + response.delay, id, std::move(answer), closeAfter});
      std::push_heap(timers_.begin(), timers_.end(), std::greater<>());
      return false;
    }
    Queue(c, std::move(answer));
    c.closeAfterWrite = closeAfter;
    return !closeAfter;
  }

  void FireTimers() {
    auto now = Clock::now();
    while (!timers_.empty() && timers_.front().when <= now) {
      std::pop_heap(timers_.begin(), timers_.end(), std::greater<>());
      Timer t = std::move(timers_.back());
      timers_.pop_back();
      auto it = conns_.find(t.conn);
      if (it == conns_.end()) {
        continue;  // the client gave up before the answer was due
      }
      Conn& c = it->second;
      c.waiting = false;
      Queue(c, std::move(t.answer));
      c.closeAfterWrite = t.closeAfter;
      readAt_ = Clock::now();  // a request that waited behind this answer starts its delay now
      Process(t.conn, c);
    }
  }

  static void Queue(Conn& c, Answer answer) {
    c.out.Append(std::move(answer.head));
    if (answer.route) {
      c.out.AppendBody(std::move(answer.route), answer.bodySize);
    }
  }

  // Sends what is buffered; false when the connection was closed.
  bool Flush(std::uint64_t id, Conn& c) {
    while (!c.out.Empty()) {
      iovec iov[64];
      msghdr message{};
      message.msg_iov = iov;
      message.msg_iovlen = static_cast<std::size_t>(c.out.Gather(iov, 64));
      ssize_t sent = sendmsg(c.fd, &message, MSG_NOSIGNAL);
      if (sent > 0) {
        c.out.Consume(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) {
        continue;
      }
      if (sent < 0 && errno == EAGAIN) {
        SetWriteWatch(id, c, true);
        return true;
      }
      CloseConn(id);
      return false;
    }
    SetWriteWatch(id, c, false);
    if (c.closeAfterWrite) {
      CloseConn(id);
      return false;
    }
    return true;
  }

  void SetWriteWatch(std::uint64_t id, Conn& c, bool on) {
    if (c.writeWatched == on) {
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0U);
    ev.data.u64 = id;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
    c.writeWatched = on;
  }

  void CloseConn(std::uint64_t id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) {
      return;
    }
    if (it->second.resetOnClose) {
      linger now{1, 0};
      setsockopt(it->second.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    const std::uint64_t peerId = it->second.peer;
    close(it->second.fd);  // also drops it from the epoll set
    conns_.erase(it);
    // The other end of a relay closes too, once what it still has to send is out. Its write
    // watch brings it back to flush on the next turn, not from inside this call.
    auto peer = conns_.find(peerId);
    if (peer != conns_.end()) {
      peer->second.peer = 0;
      peer->second.closeAfterWrite = true;
      SetWriteWatch(peerId, peer->second, true);
    }
  }

  FakeWebShared& shared_;
  int proxyFd_ = -1;
  int directFd_ = -1;
  int directPort_ = 0;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  int timerFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::unordered_map<std::uint64_t, Conn> conns_;
  std::uint64_t nextId_ = 16;
  std::vector<Timer> timers_;          // a min-heap on `when`
  Clock::time_point readAt_;           // when the bytes that Process() is reading had all arrived
  std::vector<FakeWebLoop*> helpers_;  // for the listening loop; they outlive it
  std::size_t nextLoop_ = 0;
  std::mutex adoptMu_;
  std::vector<Adopted> adopted_;  // handed over, not yet in the epoll set
  std::thread thread_;
};

struct FakeWeb::Impl {
  FakeWebShared shared;
  std::mutex control;  // serialises Start and Stop
  int threads = 1;
  std::vector<std::unique_ptr<FakeWebLoop>> helpers;
  std::unique_ptr<FakeWebLoop> loop;  // the listening one
};

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (internal::EqualsIgnoreCase(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

FakeWeb& FakeWeb::Get() {
  return internal::StartOnce("the fixture sites", []() -> FakeWeb& {
    static FakeWeb web;
    return web;
  });
}

FakeWeb::FakeWeb() : impl_(new Impl) {
  try {
    internal::HoldFixedPorts();
    Start();
  } catch (...) {
    delete impl_;
    throw;
  }
}

FakeWeb::~FakeWeb() {
  Stop();
  delete impl_;
}

void FakeWeb::Start() {
  std::lock_guard lock(impl_->control);
  if (impl_->loop) {
    return;
  }
  std::vector<FakeWebLoop*> helpers;
  for (int i = 1; i < impl_->threads; ++i) {
    impl_->helpers.push_back(std::make_unique<FakeWebLoop>(impl_->shared));
    helpers.push_back(impl_->helpers.back().get());
  }
  // The same direct port after a restart, so that feed URLs stored by a test stay valid.
  try {
    impl_->loop = std::make_unique<FakeWebLoop>(impl_->shared, directPort_, std::move(helpers));
  } catch (...) {
    impl_->helpers.clear();
    throw;
  }
  directPort_ = impl_->loop->DirectPort();
}

void FakeWeb::Stop() {
  std::lock_guard lock(impl_->control);
  impl_->loop.reset();  // no more hand-overs to the helpers after this
  impl_->helpers.clear();
}

void FakeWeb::SetThreads(int threads) {
  std::lock_guard lock(impl_->control);
  impl_->threads = std::max(1, threads);
}

void FakeWeb::Serve(const std::string& host, const std::string& path, HttpResponse response) {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.routes[{host, path}] = std::make_shared<const HttpResponse>(std::move(response));
}

void FakeWeb::Redirect(const std::string& host, const std::string& path, int status,
                       const std::string& location) {
  HttpResponse r;
  r.status = status;
  r.reason = reasonFor(status);
  r.headers = {{"Location", location}};
  r.body = "<html><body><a href=\"" + location + "\">moved</a></body></html>\n";
  Serve(host, path, std::move(r));
}

void FakeWeb::Clear() {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.routes.clear();
  impl_->shared.connects.clear();
  impl_->shared.requests.clear();
  impl_->shared.relays.clear();
  impl_->shared.connectFaults.clear();
  impl_->shared.refuseConnects = false;
}

std::vector<ConnectRecord> FakeWeb::Connects() const {
  std::lock_guard lock(impl_->shared.mu);
  return impl_->shared.connects;
}

std::vector<RecordedRequest> FakeWeb::Requests() const {
  std::lock_guard lock(impl_->shared.mu);
  return impl_->shared.requests;
}

std::string FakeWeb::DirectHost() const {
  return "127.0.0.1:" + std::to_string(directPort_);
}

void FakeWeb::SetRefuseConnects(bool refuse) {
  impl_->shared.refuseConnects = refuse;
}

void FakeWeb::FailConnects(const std::string& host, int count, ConnectFault fault, int after) {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.connectFaults[host] = {after, count, fault};
}

void FakeWeb::RelayTo(const std::string& host, int port, int localPort) {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.relays[{host, port}] = localPort;
}

std::uint64_t FakeWeb::ProxyConnectionsAccepted() const {
  return impl_->shared.proxyAccepted.load();
}

std::uint64_t FakeWeb::DirectConnectionsAccepted() const {
  return impl_->shared.directAccepted.load();
}

}  // namespace support
