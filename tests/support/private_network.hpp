#pragma once

#include <string>

// Every test process that links the harness enters a network namespace of its own before main,
// with only a loopback interface: the program's fixed ports (Redis 6379, proxy 9050) are then
// this process's alone, whatever listens on the host and whatever other test process runs.
namespace support::internal {

struct PrivateNetwork {
  bool own = false;  // this process has its own loopback
  std::string why;   // when not: what stood in the way
};

// What happened when the process started. Setting SPORTSCRAPE_TEST_HOST_NETWORK (to any value but
// empty) keeps the process on the host's network, for a machine that refuses namespaces halfway.
const PrivateNetwork& NetworkOfThisProcess();

// The program that listens on TCP port `port` of the loopback, as "NAME (pid N)", or a sentence
// saying it could not be found (another user's program, one that has gone).
std::string PortHolder(int port);

}  // namespace support::internal
