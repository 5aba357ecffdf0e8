/*
 * Decides whether a request may go to a given address and port, both for sockets that curl opens
 * itself and for hosts that a proxy will resolve. Address texts are first brought to one spelling
 * and sorted into a network, and Admits then judges the result. Until StartRedirects is called,
 * non-public endpoints pass and are recorded; afterwards they pass only if they were recorded.
 * Install ties a guard to a curl handle so that curl's callbacks reach Allows, and a refusal
 * leaves its reason in refusal_.
 */
#include "http/destination.hpp"

#include "http/curl_url.hpp"
#include "utils/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace http {
namespace {

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  return takeCurlString(text);
}

Network networkOfV4(std::uint32_t a) {
  const auto in = [a](std::uint32_t prefix, int bits) {
    return (a >> (32 - bits)) == (prefix >> (32 - bits));
  };
  if (in(0x00000000, 8)) {
    return Network::unspecified;  // "this network": 0.0.0.0 reaches the host itself
  }
  if (in(0x7F000000, 8)) {
    return Network::loopback;
  }
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)) {
    return Network::privateUse;
  }
  if (in(0x64400000, 10)) {
    return Network::sharedSpace;
  }
  if (in(0xA9FE0000, 16)) {
    return Network::linkLocal;
  }
  if (in(0xE0000000, 4)) {
    return Network::multicast;
  }
  return Network::publicInternet;
}

// An IPv4 address mapped into IPv6 never comes here: it is read as the IPv4 one.
Network networkOfV6(const in6_addr& address) {
  const std::uint8_t* a = address.s6_addr;
  const bool zeroesFirst = std::all_of(a, a + 15, [](std::uint8_t b) { return b == 0; });
  if (zeroesFirst && a[15] == 0) {
    return Network::unspecified;
  }
  if (zeroesFirst && a[15] == 1) {
    return Network::loopback;
  }
  // The mask 0xFE drops the lowest bit, so fc and fd both match. After a first byte of fe, the top
  // two bits of the second decide: fec0 gives 0xC0 and is private, febf gives 0x80 and is
  // link-local.
  if ((a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0)) {
    return Network::privateUse;
  }
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) {
    return Network::linkLocal;
  }
  if (a[0] == 0xFF) {
    return Network::multicast;
  }
  return Network::publicInternet;
}

// An IP address read once from its text: one text whatever its spelling, so that two spellings
// compare equal (IPv4 dotted, IPv6 as inet_ntop writes it, an IPv4 address mapped into IPv6 as
// the IPv4 one), and its network.
struct Address {
  std::string text;
  Network network;
};

Address addressOfV4(const in_addr& v4) {
  std::array<char, INET_ADDRSTRLEN> out{};
  return Address{inet_ntop(AF_INET, &v4, out.data(), out.size()), networkOfV4(ntohl(v4.s_addr))};
}

std::optional<Address> readAddress(std::string_view text) {
  // A copy, because inet_pton needs a terminating null that a string_view does not promise.
  std::string s(text);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    s = s.substr(1, s.size() - 2);
  }
  s = s.substr(0, s.find('%'));  // a zone
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    return addressOfV4(v4);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) {
    return std::nullopt;
  }
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    // The last four bytes hold the IPv4 address, already in the network order that in_addr uses.
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return addressOfV4(v4);
  }
  std::array<char, INET6_ADDRSTRLEN> out{};
  return Address{inet_ntop(AF_INET6, &v6, out.data(), out.size()), networkOfV6(v6)};
}

std::optional<std::string> textOf(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (address->sa_family == AF_INET) {
    return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, out.data(),
                     out.size());
  }
  if (address->sa_family == AF_INET6) {
    return inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, out.data(),
                     out.size());
  }
  return std::nullopt;
}

long portOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
}

// curl is about to open a socket to connect to address: refused sockets are never connected.
curl_socket_t openSocket(void* data, curlsocktype purpose, curl_sockaddr* address) {
  auto* guard = static_cast<DestinationGuard*>(data);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const std::optional<std::string> text = textOf(&address->addr);
    // The text is tested first: portOf takes whatever is not IPv4 for IPv6, so it may run only
    // once textOf has accepted the family.
    if (!text || !guard->Allows(*text, portOf(&address->addr))) {
      return CURL_SOCKET_BAD;
    }
  }
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A connection kept from an earlier request is not opened again: its address is checked here,
// before the request goes out on it.
int beforeRequest(void* data, char* primaryAddress, char* /*localAddress*/, int primaryPort,
                  int /*localPort*/) {
  auto* guard = static_cast<DestinationGuard*>(data);
  return guard->Allows(primaryAddress, primaryPort) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

std::optional<Network> networkOf(std::string_view address) {
  const std::optional<Address> read = readAddress(address);
  if (!read) {
    return std::nullopt;
  }
  return read->network;
}

const char* describe(Network network) {
  // In the order of the enumeration.
  constexpr std::array<const char*, 7> descriptions = {
      "a public address", "an unspecified address", "a loopback address",  "a private address",
      "a shared address", "a link-local address",   "a multicast address",
  };
  // A network added to the enumeration needs its text here too: at() throws for an index past the
  // end.
  return descriptions.at(static_cast<std::size_t>(network));
}

std::optional<std::pair<std::string, long>> hostAndPort(const std::string& url) {
  const UrlHandle u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> host = part(u.get(), CURLUPART_HOST);
  const std::optional<std::string> port = part(u.get(), CURLUPART_PORT);
  if (!host || !port) {
    return std::nullopt;
  }
  // curl gives an IPv6 host in its brackets, "[::1]", which are taken off here.
  std::string bare = *host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  return std::make_pair(bare, std::stol(*port));
}

bool isLocalhostName(std::string_view host) {
  std::string name = utils::ascii::Lowered(host);
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  // The dot in the suffix matters: "a.localhost" matches, "notlocalhost" does not.
  return name == "localhost" || name.ends_with(".localhost");
}

// curl keeps the bare pointer, so the guard must stay in place and alive while the handle makes
// requests.
void DestinationGuard::Install(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, beforeRequest);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
}

// Text that cannot be read as an address is refused even during the first request, unlike in
// AllowsHost, where it may be a name.
bool DestinationGuard::Allows(const std::string& address, long port) {
  const std::optional<Address> read = readAddress(address);
  if (!read) {
    refusal_ = fmt::format("{} is no IP address", address);
    return false;
  }
  return Admits(read->text, port, read->network);
}

bool DestinationGuard::AllowsHost(const std::string& host, long port) {
  if (const std::optional<Address> read = readAddress(host)) {
    return Admits(read->text, port, read->network);
  }
  if (isLocalhostName(host)) {
    return Admits(utils::ascii::Lowered(host), port, Network::loopback);
  }
  return true;
}

bool DestinationGuard::Admits(const std::string& key, long port, Network network) {
  if (network == Network::publicInternet) {
    return true;
  }
  const std::pair<std::string, long> endpoint{key, port};
  const bool known = std::find(own_.begin(), own_.end(), endpoint) != own_.end();
  if (!redirected_) {
    if (!known) {
      own_.push_back(endpoint);
    }
    return true;
  }
  if (known) {
    return true;
  }
  refusal_ = fmt::format("{} is {}", key, describe(network));
  return false;
}

}  // namespace http
