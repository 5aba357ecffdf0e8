#pragma once

#include <string>
#include <sys/types.h>

namespace support {

// The distribution's Tor client on the proxy's fixed port 127.0.0.1:9050, in this process's
// network namespace, which reaches nothing beyond loopback: it takes every SOCKS request and,
// never having a circuit, answers none, as a Tor client does after boot or while the uplink is
// down. It runs from a throwaway data folder while the object lives.
class TorClient {
 public:
  // Starts tor and waits until its SOCKS port takes connections; throws internal::HarnessError
  // when tor is not installed or does not come up.
  TorClient();
  ~TorClient();
  TorClient(const TorClient&) = delete;
  TorClient& operator=(const TorClient&) = delete;

  // The installed tor program, empty when there is none.
  static std::string Program();

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace support
