#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a redirect may lead: never into the host's own networks. The address that the caller gave
// is the operators' choice and is fetched wherever it is; a redirect may reach a loopback, private,
// shared, link-local, multicast or unspecified address only when it comes back to the very
// address and port that the first request reached.
namespace http {

// The networks that are the host's own or its neighbours', as against the public internet.
enum class Network {
  publicInternet,
  unspecified,  // 0.0.0.0/8, ::
  loopback,     // 127.0.0.0/8, ::1
  privateUse,   // 10/8, 172.16/12, 192.168/16 (RFC 1918); fc00::/7 (ULA), fec0::/10
  sharedSpace,  // 100.64/10 (RFC 6598): a carrier's NAT, or an overlay network such as a VPN mesh
  linkLocal,    // 169.254/16 (cloud metadata services live there), fe80::/10
  multicast,    // 224/4, ff00::/8
};

// The network of an address in text form ("127.0.0.1", "::ffff:10.0.0.1", "fe80::1"); an IPv4
// address mapped into IPv6 counts as the IPv4 one. Absent when the text is no IP address.
std::optional<Network> networkOf(std::string_view address);

// "a loopback address", "a private address", ... for the refusal's text.
const char* describe(Network network);

// The host of a URL as the proxy would get it ("127.0.0.1", "::1", "localhost") and its port,
// after curl's own normalisation (so "2130706433" and "0x7f.1" are 127.0.0.1); absent when curl
// cannot read the URL.
std::optional<std::pair<std::string, long>> hostAndPort(const std::string& url);

// The host names that always mean the host itself (RFC 6761): "localhost" and its subdomains,
// in any case, with or without the final dot.
bool isLocalhostName(std::string_view host);

// The rule for one fetch, with the two curl callbacks that hold the direct client to it: the
// open-socket callback sees each address that curl is about to connect to, before any byte is
// sent, and the pre-request callback the address of a connection kept from an earlier request.
class DestinationGuard {
 public:
  // Sets the callbacks of this handle to this guard; on every fetch, before the first request.
  void Install(CURL* handle);
  // The next requests follow a redirect.
  void StartRedirects() { redirected_ = true; }
  // Whether a request may go to this address and port; during the first request, records it.
  bool Allows(const std::string& address, long port);
  // The same for the host of a URL that a proxy resolves: an IP address, or a name, of which only
  // the localhost names are known to be the host's own; any other name may go.
  bool AllowsHost(const std::string& host, long port);
  // Why the last connection was refused, empty when none was; Forget clears it before a request.
  const std::string& Refusal() const { return refusal_; }
  void Forget() { refusal_.clear(); }

 private:
  bool Admits(const std::string& key, long port, Network network);

  bool redirected_ = false;
  std::vector<std::pair<std::string, long>> own_;  // what the first request reached, when not public
  std::string refusal_;
};

}  // namespace http
