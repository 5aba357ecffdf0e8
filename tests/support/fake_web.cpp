/*
 * Answers HTTP requests from a table of routes that tests fill, and records what was asked. Tests
 * change the shared state through FakeWeb, and the loops read it in HttpRequest, with its mutex
 * guarding the routes, records and gates. A request is parsed, recorded and matched by host and
 * target; its answer is then queued at once, put on a timer, or held until a gate opens. Start
 * builds the helper loops before the listening loop that hands work to them, and Stop takes them
 * down in the opposite order.
 */
#include "support/child_process.hpp"
#include "support/fake_web_http.hpp"
#include "support/fake_web_loop.hpp"
#include "support/services.hpp"
#include "utils/ascii.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The fixture sites: the routes and records that the tests set and read, and the answer that a
// request gets from them.
namespace support {
namespace internal {

// Handles at most one request from the input of c. It returns true only when an answer was queued
// and the connection stays open; false covers input that is incomplete or bad, an answer that must
// wait, and a connection that is to close.
bool FakeWebLoop::HttpRequest(std::uint64_t id, Conn& c) {
  ParsedRequest parsed;
  ParseState state = ParseRequest(c.in, &parsed);
  if (state == ParseState::incomplete) {
    return false;
  }
  if (state == ParseState::bad) {
    // After a malformed request there is no telling where the next one starts, so the rest is
    // dropped.
    c.in.clear();
    c.closeAfterWrite = true;  // after the answers already due
    return false;
  }
  // Removes this request alone; the bytes of a following one that came with it stay.
  c.in.erase(0, parsed.consumed);
  parsed.request.viaProxy = c.viaProxy;
  std::shared_ptr<const HttpResponse> route;
  {
    std::lock_guard lock(shared_.mu);
    // Recorded before the route is looked up, so requests that end in a 404, a reset or no answer
    // at all are seen by WaitForRequest too.
    shared_.requests.push_back(parsed.request);
    shared_.requested.notify_all();
    auto found = shared_.routes.find({parsed.request.host, parsed.request.target});
    if (found != shared_.routes.end()) {
      // The shared pointer keeps this response alive after the lock is released, even if Serve
      // replaces the route or Clear removes it.
      route = found->second;
      // The gate opens on arrival of the request, before its own answer and whatever the
      // authorization check decides.
      if (!route->opens.empty()) {
        shared_.OpenGate(route->opens);
      }
    }
  }
  if (!route) {
    static const auto notFound = std::make_shared<const HttpResponse>(NotFound());
    route = notFound;
  }
  // A missing header is an empty optional, which differs from any string and so is refused as
  // well.
  if (!route->authorization.empty() && parsed.request.Header("Authorization") != route->authorization) {
    static const auto unauthorized = std::make_shared<const HttpResponse>(Unauthorized());
    route = unauthorized;
  }
  if (c.cutBodyAtRequest && !route->closeMidBody) {
    // The stored response is const and may be in use by other connections, so the cut is set on a
    // copy.
    auto cut = std::make_shared<HttpResponse>(*route);
    cut->closeMidBody = true;
    route = std::move(cut);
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
  // A planned cut closes the connection too, but the rendering below gets just the client's wish
  // as its close argument.
  bool closeAfter = !parsed.keepAlive || response.closeMidBody || response.closeMidHead;
  RenderedResponse rendered = RenderResponse(response, parsed.request, !parsed.keepAlive);
  Answer answer;
  answer.head = std::move(rendered.head);
  if (rendered.bodyIsOwn) {
    answer.head += rendered.ownBody;
  } else {
    // The body is not copied: the answer shares ownership of the route instead. The reference
    // response stays valid, as the object it names is now kept alive by the answer.
    answer.route = std::move(route);
    answer.bodySize = rendered.bodySize;
  }
  bool held = false;
  if (!response.waitsFor.empty()) {
    std::lock_guard lock(shared_.mu);
    held = shared_.openGates.count(response.waitsFor) == 0;
  }
  if (held) {
    c.waiting = true;
    // The timer has no due time yet, because the moment the gate opens is unknown; the delay is
    // stored beside it.
    held_.push_back(Held{response.waitsFor, response.delay, Timer{{}, id, std::move(answer), closeAfter}});
    return false;
  }
  if (response.delay.count() > 0) {
    c.waiting = true;
    // From the moment its bytes were read, not from this turn of the loop: the requests read
    // before it in the same turn do not delay its answer.
    timers_.push_back(Timer{readAt_ + response.delay, id, std::move(answer), closeAfter});
    // std::greater turns the heap around, so the smallest timer is in front. Other heap operations
    // on timers_ must use the same comparison.
    std::push_heap(timers_.begin(), timers_.end(), std::greater<>());
    return false;
  }
  Queue(c, std::move(answer));
  c.closeAfterWrite = closeAfter;
  return !closeAfter;
}

}  // namespace internal

namespace {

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
    // Other codes get a generic phrase, so 300 gives "Redirect".
    default:
      return "Redirect";
  }
}

}  // namespace

struct FakeWeb::Impl {
  // Declared before the loops, which are built on a reference to it, so that it is destroyed after
  // them.
  internal::FakeWebShared shared;
  std::mutex control;  // serialises Start and Stop
  // Counts the listening loop: 1 means no helpers, 3 means two.
  int threads = 1;
  std::vector<std::unique_ptr<internal::FakeWebLoop>> helpers;
  std::unique_ptr<internal::FakeWebLoop> loop;  // the listening one
};

// Names compare without regard to case, and the first of several equal headers wins.
std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (utils::ascii::EqualsIgnoringCase(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

FakeWeb& FakeWeb::Get() {
  // A static whose constructor threw would be built again at the next call; StartOnce repeats the
  // first failure instead.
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
    // The destructor does not run for an object whose constructor threw, so impl_ is freed here.
    delete impl_;
    throw;
  }
}

FakeWeb::~FakeWeb() {
  Stop();
  delete impl_;
}

// Does nothing while the sites are running.
void FakeWeb::Start() {
  std::lock_guard lock(impl_->control);
  if (impl_->loop) {
    return;
  }
  std::vector<internal::FakeWebLoop*> helpers;
  for (int i = 1; i < impl_->threads; ++i) {
    impl_->helpers.push_back(std::make_unique<internal::FakeWebLoop>(impl_->shared));
    helpers.push_back(impl_->helpers.back().get());
  }
  // The same direct port after a restart, so that feed URLs stored by a test stay valid.
  try {
    impl_->loop = std::make_unique<internal::FakeWebLoop>(impl_->shared, directPort_, std::move(helpers));
  } catch (...) {
    // Otherwise a later Start would add its helpers to the ones left over.
    impl_->helpers.clear();
    throw;
  }
  directPort_ = impl_->loop->DirectPort();
}

// Routes and records live in the shared state, so they are still there after a new Start.
void FakeWeb::Stop() {
  std::lock_guard lock(impl_->control);
  impl_->loop.reset();  // no more hand-overs to the helpers after this
  impl_->helpers.clear();
}

// Takes effect at the next Start; values below 1 count as 1.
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

// The two counters of accepted connections are not reset, so a test should compare with an earlier
// reading.
void FakeWeb::Clear() {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.routes.clear();
  impl_->shared.connects.clear();
  impl_->shared.requests.clear();
  impl_->shared.relays.clear();
  impl_->shared.connectFaults.clear();
  impl_->shared.openGates.clear();
  impl_->shared.refuseConnects = false;
}

void FakeWeb::OpenGate(const std::string& gate) {
  std::lock_guard lock(impl_->shared.mu);
  impl_->shared.OpenGate(gate);
}

std::vector<ConnectRecord> FakeWeb::Connects() const {
  // The copy is made under the lock, so the caller gets a snapshot that the loops no longer touch.
  std::lock_guard lock(impl_->shared.mu);
  return impl_->shared.connects;
}

std::vector<RecordedRequest> FakeWeb::Requests() const {
  std::lock_guard lock(impl_->shared.mu);
  return impl_->shared.requests;
}

bool FakeWeb::WaitForRequest(const std::string& host, const std::string& target,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->shared.mu);
  // The whole record is searched, so a request that came before this call counts, back to the last
  // Clear. The wait releases the mutex, which lets the loops record meanwhile.
  return impl_->shared.requested.wait_for(lock, limit, [&] {
    const auto& requests = impl_->shared.requests;
    return std::any_of(requests.begin(), requests.end(),
                       [&](const RecordedRequest& r) { return r.host == host && r.target == target; });
  });
}

std::string FakeWeb::DirectHost() const {
  return "127.0.0.1:" + std::to_string(directPort_);
}

void FakeWeb::SetRefuseConnects(bool refuse) {
  impl_->shared.refuseConnects = refuse;
}

void FakeWeb::FailConnects(const std::string& host, int count, ConnectFault fault, int after) {
  std::lock_guard lock(impl_->shared.mu);
  // Replaces an earlier fault for the host; note that after comes before count here, unlike in the
  // parameters.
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
