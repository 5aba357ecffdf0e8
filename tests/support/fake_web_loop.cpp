#include "support/fake_web_loop.hpp"

#include "support/child_process.hpp"
#include "support/private_network.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace support::internal {
namespace {

constexpr int proxyPort = 9050;  // fixed by the program under test

int listenLoopback(int port, std::string* error) {
  const int fd = BindLoopback(port, SOCK_NONBLOCK);
  if (fd < 0 || listen(fd, 1024) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  return fd;
}

}  // namespace

// A helper loop: serves the connections that the listening loop hands to it.
FakeWebLoop::FakeWebLoop(FakeWebShared& shared) : shared_(shared) {
  StartThread();
}

FakeWebLoop::FakeWebLoop(FakeWebShared& shared, int directPort, std::vector<FakeWebLoop*> helpers)
    : shared_(shared), helpers_(std::move(helpers)) {
  std::string error;
  // Bounded: a previous test process may still be letting go of the port.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while ((proxyFd_ = listenLoopback(proxyPort, &error)) < 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (proxyFd_ < 0) {
    throw HarnessError(
        "127.0.0.1:9050 is taken by " + PortHolder(proxyPort) +
        "; the tests serve their SOCKS5 proxy there, and this process has no network namespace "
        "of its own (" +
        NetworkOfThisProcess().why + ") to serve it in. Stop the other program and run the tests again" +
        (error.empty() ? std::string() : " (" + error + ")"));
  }
  directFd_ = listenLoopback(directPort, &error);
  if (directFd_ < 0) {
    close(proxyFd_);
    throw HarnessError("cannot listen on 127.0.0.1:" + std::to_string(directPort) + ": " + error);
  }
  directPort_ = BoundPort(directFd_);
  StartThread();
}

FakeWebLoop::~FakeWebLoop() {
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
  {
    std::lock_guard lock(shared_.mu);
    auto& fds = shared_.wakeFds;
    fds.erase(std::remove(fds.begin(), fds.end(), wakeFd_), fds.end());
  }
  close(wakeFd_);
  close(timerFd_);
  close(epollFd_);
}

// Takes an accepted connection over from the listening loop.
void FakeWebLoop::Adopt(int fd, bool viaProxy) {
  {
    std::lock_guard lock(adoptMu_);
    adopted_.push_back(Adopted{fd, viaProxy});
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Points iov at what is left to send, from the front; gives the number of entries used.
int FakeWebLoop::OutQueue::Gather(iovec* iov, int max) const {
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
void FakeWebLoop::OutQueue::Consume(std::size_t sent) {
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

void FakeWebLoop::StartThread() {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (proxyFd_ >= 0) {
    Watch(proxyFd_, EPOLLIN, proxyTag);
    Watch(directFd_, EPOLLIN, directTag);
  }
  Watch(wakeFd_, EPOLLIN, wakeTag);
  Watch(timerFd_, EPOLLIN, timerTag);
  {
    std::lock_guard lock(shared_.mu);
    shared_.wakeFds.push_back(wakeFd_);
  }
  thread_ = std::thread([this] { Run(); });
}

void FakeWebLoop::Watch(int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
}

void FakeWebLoop::Run() {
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
    ReleaseHeld();
    FireTimers();
  }
}

// The timer descriptor fires at the earliest due answer, to the microsecond: a millisecond
// epoll time-out would add up to a millisecond to every delayed answer.
void FakeWebLoop::ArmTimer() {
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

void FakeWebLoop::AcceptAll(int listenFd, bool viaProxy) {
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

void FakeWebLoop::AdoptAll() {
  std::vector<Adopted> taken;
  {
    std::lock_guard lock(adoptMu_);
    taken.swap(adopted_);
  }
  for (const Adopted& a : taken) {
    Serve(a.fd, a.viaProxy);
  }
}

void FakeWebLoop::Serve(int fd, bool viaProxy) {
  std::uint64_t id = nextId_++;
  Conn& c = conns_[id];
  c.fd = fd;
  c.viaProxy = viaProxy;
  c.phase = viaProxy ? Phase::socksGreeting : Phase::http;
  Watch(fd, EPOLLIN | EPOLLRDHUP, id);
}

void FakeWebLoop::OnConnEvent(std::uint64_t id, std::uint32_t ev) {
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
void FakeWebLoop::Process(std::uint64_t id, Conn& c) {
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

void FakeWebLoop::FireTimers() {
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

// Moves the answers whose gate is open to the timer queue, each due after its delay.
void FakeWebLoop::ReleaseHeld() {
  if (held_.empty()) {
    return;
  }
  std::vector<Held> released;
  {
    std::lock_guard lock(shared_.mu);
    auto open = std::stable_partition(held_.begin(), held_.end(),
                                      [&](const Held& h) { return shared_.openGates.count(h.gate) == 0; });
    std::move(open, held_.end(), std::back_inserter(released));
    held_.erase(open, held_.end());
  }
  const auto now = Clock::now();
  for (Held& h : released) {
    h.timer.when = now + h.delay;
    timers_.push_back(std::move(h.timer));
    std::push_heap(timers_.begin(), timers_.end(), std::greater<>());
  }
}

void FakeWebShared::OpenGate(const std::string& gate) {
  if (openGates.insert(gate).second) {
    const std::uint64_t one = 1;
    for (int fd : wakeFds) {
      [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
  }
}

void FakeWebLoop::Queue(Conn& c, Answer answer) {
  c.out.Append(std::move(answer.head));
  if (answer.route) {
    c.out.AppendBody(std::move(answer.route), answer.bodySize);
  }
}

// Sends what is buffered; false when the connection was closed.
bool FakeWebLoop::Flush(std::uint64_t id, Conn& c) {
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

void FakeWebLoop::SetWriteWatch(std::uint64_t id, Conn& c, bool on) {
  if (c.writeWatched == on) {
    return;
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0U);
  ev.data.u64 = id;
  epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
  c.writeWatched = on;
}

void FakeWebLoop::CloseConn(std::uint64_t id) {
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

}  // namespace support::internal
