#include "http/client.hpp"

#include "http/content_coding.hpp"
#include "http/curl_url.hpp"
#include "http/destination.hpp"
#include "http/redirect.hpp"
#include "url/url.hpp"
#include "utils/ascii.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace http {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// curl writes a header value as it is given, so a line feed would start a header of its own.
bool hasControlCharacter(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) {
      return true;
    }
  }
  return false;
}

// curl would read "http:///p" or "http:/p" as the host "p"; a URL without a host is refused.
bool hasHost(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") {
    return false;
  }
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  return !authority.empty() && authority[0] != ':';
}

// What becomes of "." and ".." path segments. A URL that we were given is fetched as it is
// written and logged; a Location is resolved as browsers resolve it, which removes them.
enum class DotSegments { keep, remove };

// The URL as curl will send it (spaces and bytes above 0x7F escaped), or why it cannot be used.
// The blanks around it are no part of it, as browsers read an address.
utils::Result<std::string> normalise(const std::string& written, DotSegments dots) {
  const std::string url(url::WithoutOuterBlanks(written));
  if (hasControlCharacter(url)) {
    return utils::Error("URL holds a control character");
  }
  UrlHandle u(curl_url());
  const unsigned int flags =
      CURLU_ALLOW_SPACE | CURLU_URLENCODE | (dots == DotSegments::keep ? CURLU_PATH_AS_IS : 0U);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags);
  if (rc != CURLUE_OK) {
    return utils::Error(fmt::format("{}: \"{}\"", curl_url_strerror(rc), url));
  }
  char* scheme = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string s = takeCurlString(scheme);
  if (s != "http" && s != "https") {
    return utils::Error(fmt::format("unsupported protocol scheme \"{}\"", s));
  }
  if (!hasHost(url)) {
    return utils::Error(fmt::format("no host in URL \"{}\"", url));
  }
  char* out = nullptr;
  curl_url_get(u.get(), CURLUPART_URL, &out, 0);
  return takeCurlString(out);
}

// What one request brings back; the callbacks fill it.
struct Transfer {
  explicit Transfer(std::size_t cap) : maxBody(cap) {}
  std::size_t maxBody;
  std::string body;  // decoded
  bool bodyTooLarge = false;
  std::string statusLine;       // the last "HTTP/" line: interim 1xx responses come before the final one
  bool headersDone = false;     // the header block of a final response has ended
  bool hasLocation = false;     // a Location header that is not blank
  std::string contentEncoding;  // of the final response, several header lines joined by commas
  std::unique_ptr<BodyDecoder> decoder;  // made at the first byte of the body
  std::string decodingError;
  long status = 0;  // of the final response, once the transfer is done

  bool Keep(std::string_view decoded) {
    if (decoded.size() > maxBody - body.size()) {
      bodyTooLarge = true;
      return false;
    }
    body.append(decoded);
    return true;
  }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  std::size_t n = size * count;
  if (!t->decoder) {
    utils::Result<std::vector<Coding>> codings = codingsToUndo(t->contentEncoding);
    if (!codings) {
      t->decodingError = codings.error().message;
      return 0;  // anything but n aborts the transfer
    }
    t->decoder = std::make_unique<BodyDecoder>(*codings);
  }
  utils::Status written = t->decoder->Write(std::string_view(data, n),
                                            [t](std::string_view decoded) { return t->Keep(decoded); });
  if (!written) {
    t->decodingError = written.error().message;
    return 0;
  }
  return n;
}

// The value of a header line that starts with name and its colon, blanks around it removed.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !utils::ascii::StartsWithIgnoringCase(line, name)) {
    return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (line.substr(0, 5) == "HTTP/") {
    t->statusLine = std::string(line);
    t->headersDone = false;
    t->hasLocation = false;
    t->contentEncoding.clear();
  } else if (std::optional<std::string_view> coding = headerValue(line, "content-encoding")) {
    t->contentEncoding += t->contentEncoding.empty() ? "" : ",";
    t->contentEncoding += *coding;
  } else if (line.empty()) {
    std::size_t space = t->statusLine.find(' ');
    bool interim = space != std::string::npos && t->statusLine.compare(space + 1, 1, "1") == 0;
    t->headersDone = !interim;
  } else if (std::optional<std::string_view> location = headerValue(line, "location")) {
    // curl passes over a Location of blanks alone, as browsers do: the answer is then the page.
    t->hasLocation = t->hasLocation || location->find_first_not_of(" \t\v\f") != std::string_view::npos;
  }
  return n;
}

// "404 Not Found" out of "HTTP/1.1 404 Not Found", as the server wrote it.
std::string statusTextOf(const std::string& statusLine) {
  std::size_t space = statusLine.find(' ');
  if (space == std::string::npos) {
    return "";
  }
  std::size_t start = statusLine.find_first_not_of(' ', space);
  return start == std::string::npos ? "" : statusLine.substr(start);
}

// Each thread keeps one easy handle per client, and with it that thread's idle connections.
struct ThreadHandle {
  HeaderList headers;  // freed after the handle that points to it
  EasyHandle easy;
  char errors[CURL_ERROR_SIZE] = {};
};

struct Registry {
  std::mutex mutex;
  std::unordered_set<std::uint64_t> live;
  std::atomic<std::uint64_t> nextId{1};
  std::atomic<std::uint64_t> ended{0};  // how many clients have been destroyed so far
};

// The registry of the process, which each client holds as well: a client kept in a static that
// was made before the first client (the page fetcher's) is destroyed at exit after this static.
const std::shared_ptr<Registry>& sharedRegistry() {
  static const std::shared_ptr<Registry> r = std::make_shared<Registry>();
  return r;
}

struct ThreadHandles {
  std::unordered_map<std::uint64_t, std::unique_ptr<ThreadHandle>> byClient;
  std::uint64_t endedSeen = 0;

  // Handles of destroyed clients would keep their connections open until the thread ends.
  void DropEnded(Registry& r) {
    std::uint64_t ended = r.ended.load();
    if (ended == endedSeen) {
      return;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = byClient.begin(); it != byClient.end();) {
      it = r.live.count(it->first) != 0 ? std::next(it) : byClient.erase(it);
    }
    endedSeen = ended;
  }
};

thread_local ThreadHandles threadHandles;

Failure failure(FailureStage stage, std::string message) {
  return Failure{stage, std::move(message)};
}

// Where a transfer that curl ended with an error stopped: before the site was reached, after the
// request went out, or inside the answer.
FailureStage stageOfFailed(CURL* c, CURLcode rc, const Transfer& t) {
  if (t.headersDone) {
    return rc == CURLE_PARTIAL_FILE ? FailureStage::bodyCut : FailureStage::readingBody;
  }
  if (!t.statusLine.empty()) {
    return FailureStage::readingHeaders;
  }
  long requestBytes = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestBytes);
  if (requestBytes == 0) {
    return FailureStage::connecting;
  }
  // A first line that is not an HTTP status line comes back as one of these, before any header
  // callback. A first status line cut short looks to curl like no answer at all.
  if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_UNSUPPORTED_PROTOCOL) {
    return FailureStage::readingHeaders;
  }
  return FailureStage::noResponse;
}

// Whether curl gave up on the head of an answer for its size: one line past CURL_MAX_HTTP_HEADER
// (100 KiB), which it reports as "Out of memory" and which may be the status line itself, or a head
// past its total of 300 KiB.
bool headTooLarge(CURL* c, CURLcode rc, const Transfer& t, std::string_view message) {
  if (t.headersDone) {
    return false;
  }
  long requestBytes = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestBytes);
  return requestBytes > 0 && (rc == CURLE_OUT_OF_MEMORY ||
                              (rc == CURLE_RECV_ERROR && message.starts_with("Too large response headers")));
}

// A redirect into the host's own networks is not followed: nothing was sent to its target.
Failure refusedRedirect(const std::string& target, const DestinationGuard& guard) {
  return failure(FailureStage::redirect, fmt::format("redirect to {} refused: {}", target, guard.Refusal()));
}

using Clock = std::chrono::steady_clock;

// One request of a fetch, with the time that is left of the whole fetch's limit.
utils::Result<Transfer, Failure> send(ThreadHandle& h, const Options& o, const std::string& url,
                                      const std::optional<std::string>& referer, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    return failure(FailureStage::outOfTime,
                   fmt::format("fetch of {} exceeded {} seconds", url, o.totalTimeoutSeconds));
  }
  CURL* c = h.easy.get();
  Transfer t(o.maxBodyBytes);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_REFERER, referer ? referer->c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(left, o.connectTimeoutSeconds * 1000LL)));
  h.errors[0] = '\0';
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (t.bodyTooLarge) {
      return failure(FailureStage::readingBody,
                     fmt::format("response body exceeds {} bytes", o.maxBodyBytes));
    }
    if (!t.decodingError.empty()) {
      return failure(FailureStage::readingBody, t.decodingError);
    }
    std::string message = h.errors[0] != '\0' ? h.errors : curl_easy_strerror(rc);
    if (headTooLarge(c, rc, t, message)) {
      // An answer came, whatever curl calls it: not a request to try again.
      return failure(FailureStage::readingHeaders, "response header too large");
    }
    return failure(stageOfFailed(c, rc, t), std::move(message));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  return t;
}

// Where the answer to the request for `current`, the sent-th of its fetch, sends the next one:
// absent when the answer is the response itself, a failure for a redirect that is not followed.
utils::Result<std::optional<std::string>, Failure> redirectTarget(CURL* c, const Transfer& t,
                                                                  const std::string& current, int sent,
                                                                  int maxRequests) {
  if (!isRedirect(t.status)) {
    return std::optional<std::string>();
  }
  char* target = nullptr;
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
  if (target == nullptr) {
    if (t.hasLocation) {
      return failure(FailureStage::redirect,
                     fmt::format("redirect from {} with an unusable Location", current));
    }
    // A redirect status without a Location is the answer itself.
    return std::optional<std::string>();
  }
  if (sent >= maxRequests) {
    return failure(FailureStage::redirect, fmt::format("stopped after {} redirects", maxRequests));
  }
  const std::string next = target;
  utils::Result<std::string> checked = normalise(next, DotSegments::remove);
  if (!checked) {
    const std::string scheme = schemeOf(next);
    return failure(FailureStage::redirect,
                   scheme != "http" && scheme != "https"
                       ? fmt::format("redirect to unsupported scheme {}", next)
                       : fmt::format("redirect to {}: {}", next, checked.error().message));
  }
  return std::optional<std::string>(std::move(checked).value());
}

}  // namespace

struct Client::Impl {
  Options options;
  std::shared_ptr<Registry> registry = sharedRegistry();
  std::uint64_t id = 0;

  ThreadHandle* Handle() const {
    threadHandles.DropEnded(*registry);
    std::unique_ptr<ThreadHandle>& slot = threadHandles.byClient[id];
    if (!slot) {
      slot = MakeHandle();
    }
    return slot.get();
  }

  std::unique_ptr<ThreadHandle> MakeHandle() const {
    auto h = std::make_unique<ThreadHandle>();
    h->easy.reset(curl_easy_init());
    CURL* c = h->easy.get();
    if (c == nullptr) {
      return h;
    }
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->errors);
    // Time-outs without signals: many threads, and no SIGALRM handler of ours.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed below: curl's own following takes 300 and 304 as well, and its
    // automatic Referer goes from https to http.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Asks for gzip and leaves the body coded: curl refuses a coding it does not know, where a
    // browser reads the body as it came, so onBody undoes the codings itself.
    h->headers.reset(curl_slist_append(nullptr, "Accept-Encoding: gzip"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h->headers.get());
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The path goes out as the URL writes it, "." and ".." segments included.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // An empty proxy also keeps curl from taking one from the environment, and an empty no-proxy
    // list keeps NO_PROXY from sending some hosts around the proxy.
    curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    // Without this the SOCKS5 greeting offers GSS-API beside "no authentication".
    curl_easy_setopt(c, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    return h;
  }
};

Client::Client(Options options) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->options = std::move(options);
  Registry& r = *impl_->registry;
  impl_->id = r.nextId++;
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(impl_->id);
}

Client::~Client() {
  Registry& r = *impl_->registry;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(impl_->id);
  }
  // Every thread drops its handle for this client on its next fetch; touching the thread's cache
  // here could reach it after its destruction when a client outlives main.
  ++r.ended;
}

utils::Result<Response, Failure> Client::Get(const std::string& url, const std::string& userAgent) const {
  return Get(url, userAgent, Clock::now() + std::chrono::seconds(impl_->options.totalTimeoutSeconds));
}

utils::Result<Response, Failure> Client::Get(const std::string& url, const std::string& userAgent,
                                             Deadline deadline) const {
  const Options& o = impl_->options;
  utils::Result<std::string> first = normalise(url, DotSegments::keep);
  if (!first) {
    return failure(FailureStage::building, first.error().message);
  }
  // Checked before curl sees the value, since curl would send it as it is.
  if (hasControlCharacter(userAgent)) {
    return failure(FailureStage::refused, "User-Agent holds a control character");
  }
  ThreadHandle* h = impl_->Handle();
  CURL* c = h->easy.get();
  if (c == nullptr) {
    return failure(FailureStage::building, "cannot create a curl handle");
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());

  std::string current = std::move(first).value();
  // A direct fetch is checked on the addresses that curl connects to; through the proxy, which
  // resolves names itself, on the host that the URL names.
  const bool proxied = !o.proxy.empty();
  DestinationGuard guard;
  if (!proxied) {
    guard.Install(c);
  } else if (const auto origin = hostAndPort(current)) {
    guard.AllowsHost(origin->first, origin->second);
  }
  std::optional<std::string> referer;
  for (int sent = 1;; ++sent) {
    guard.Forget();
    utils::Result<Transfer, Failure> answer = send(*h, o, current, referer, deadline);
    if (!answer) {
      if (sent > 1 && !guard.Refusal().empty()) {
        return refusedRedirect(current, guard);
      }
      return std::move(answer).error();
    }
    utils::Result<std::optional<std::string>, Failure> next =
        redirectTarget(c, *answer, current, sent, o.maxRequests);
    if (!next) {
      return std::move(next).error();
    }
    guard.StartRedirects();
    if (next->has_value() && proxied) {
      const auto target = hostAndPort(**next);
      if (target && !guard.AllowsHost(target->first, target->second)) {
        return refusedRedirect(**next, guard);
      }
    }
    if (!next->has_value()) {
      char* type = nullptr;
      curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
      return Response{answer->status, statusTextOf(answer->statusLine), std::move(answer->body), current,
                      type != nullptr ? type : ""};
    }
    referer = refererFor(current, **next);
    current = std::move(**next);
  }
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace http
