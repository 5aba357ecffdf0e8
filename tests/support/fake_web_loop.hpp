#pragma once

#include "support/services.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct iovec;

// The event loops of the fixture sites and their SOCKS5 proxy. The loop itself is in
// fake_web_loop.cpp, the proxy's side of a connection in fake_web_proxy.cpp, the sites' answers
// in fake_web.cpp.
namespace support::internal {

using Clock = std::chrono::steady_clock;

// Routes and records, shared by the test threads and the event loop.
struct FakeWebShared {
  mutable std::mutex mu;
  // Shared, so that the loop takes a route without copying its body under the lock.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const HttpResponse>> routes;
  std::vector<ConnectRecord> connects;
  std::vector<RecordedRequest> requests;
  std::condition_variable requested;                  // notified under mu after each request recorded
  std::map<std::pair<std::string, int>, int> relays;  // CONNECT target to a local port
  struct ConnectFaults {
    int served;  // CONNECTs still to serve before the faults
    int failed;  // faults still to come
    ConnectFault fault;
  };
  std::map<std::string, ConnectFaults> connectFaults;  // by host
  std::set<std::string> openGates;
  std::vector<int> wakeFds;  // of every loop, which looks at its held answers once woken
  // Opens a gate and wakes every loop; with mu held.
  void OpenGate(const std::string& gate);
  std::atomic<bool> refuseConnects{false};
  std::atomic<std::uint64_t> proxyAccepted{0};
  std::atomic<std::uint64_t> directAccepted{0};
};

// One thread, one epoll set: its connections, a wake-up event for Stop, for connections handed
// over and for gates opened, the answers held for a gate, and the delayed answers in a timer
// queue that sets the epoll time-out. The first loop also holds the two listeners and hands each
// accepted connection to itself or one of the helper loops in turn; a connection stays with its
// loop until it closes.
class FakeWebLoop {
 public:
  explicit FakeWebLoop(FakeWebShared& shared);
  // The listening loop, on the proxy's fixed port and on directPort (0: any free port).
  FakeWebLoop(FakeWebShared& shared, int directPort, std::vector<FakeWebLoop*> helpers);
  ~FakeWebLoop();

  FakeWebLoop(const FakeWebLoop&) = delete;
  FakeWebLoop& operator=(const FakeWebLoop&) = delete;

  int DirectPort() const { return directPort_; }

  void Adopt(int fd, bool viaProxy);

 private:
  struct Adopted {
    int fd;
    bool viaProxy;
  };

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

    int Gather(iovec* iov, int max) const;
    void Consume(std::size_t sent);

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
    bool waiting = false;           // a delayed answer is due: later requests wait their turn
    bool silent = false;            // a request that is never answered: ignore the rest
    bool closeAfterWrite = false;   // close once out is sent
    bool resetOnClose = false;      // close with SO_LINGER 0, so that the client sees a reset
    bool resetAtRequest = false;    // the tunnel's fault: reset once the first request has come
    bool cutBodyAtRequest = false;  // the tunnel's fault: its answer stops halfway through the body
    bool writeWatched = false;
    std::uint64_t peer = 0;  // the other end of a relayed CONNECT, 0 when none
  };

  struct Timer {
    Clock::time_point when;
    std::uint64_t conn = 0;
    Answer answer;
    bool closeAfter = false;
    bool operator>(const Timer& other) const { return when > other.when; }
  };

  // An answer held until its gate opens; it then waits `delay` in the timer queue.
  struct Held {
    std::string gate;
    std::chrono::milliseconds delay{0};
    Timer timer;
  };

  // epoll data: small values are the fixed descriptors, larger ones connection ids.
  static constexpr std::uint64_t proxyTag = 1;
  static constexpr std::uint64_t directTag = 2;
  static constexpr std::uint64_t wakeTag = 3;
  static constexpr std::uint64_t timerTag = 4;

  // The loop (fake_web_loop.cpp).
  void StartThread();
  void Watch(int fd, std::uint32_t events, std::uint64_t tag);
  void Run();
  void ArmTimer();
  void AcceptAll(int listenFd, bool viaProxy);
  void AdoptAll();
  void Serve(int fd, bool viaProxy);
  void OnConnEvent(std::uint64_t id, std::uint32_t ev);
  void Process(std::uint64_t id, Conn& c);
  void FireTimers();
  void ReleaseHeld();
  static void Queue(Conn& c, Answer answer);
  bool Flush(std::uint64_t id, Conn& c);
  void SetWriteWatch(std::uint64_t id, Conn& c, bool on);
  void CloseConn(std::uint64_t id);

  // The SOCKS5 proxy (fake_web_proxy.cpp). The greeting and the request are false when they wait
  // for more bytes or end the connection; a relay is false when its local server refuses it.
  bool SocksGreeting(Conn& c);
  bool SocksRequest(std::uint64_t id, Conn& c);
  bool StartRelay(std::uint64_t id, Conn& c, int localPort);
  void RelayIn(Conn& c);

  // The sites (fake_web.cpp): answers one request of the connection; false when it waits for
  // more bytes or for a delayed answer, or when the connection ends or goes silent.
  bool HttpRequest(std::uint64_t id, Conn& c);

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
  std::vector<Timer> timers_;  // a min-heap on `when`
  std::vector<Held> held_;
  Clock::time_point readAt_;           // when the bytes that Process() is reading had all arrived
  std::vector<FakeWebLoop*> helpers_;  // for the listening loop; they outlive it
  std::size_t nextLoop_ = 0;
  std::mutex adoptMu_;
  std::vector<Adopted> adopted_;  // handed over, not yet in the epoll set
  std::thread thread_;
};

}  // namespace support::internal
