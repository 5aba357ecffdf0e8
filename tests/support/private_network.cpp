#include "support/private_network.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace support::internal {
namespace {

PrivateNetwork& stored() {
  static PrivateNetwork network;
  return network;
}

std::string failed(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

bool writeProcFile(const std::string& path, const std::string& text, std::string* why) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = failed("open " + path);
    return false;
  }
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!ok) {
    *why = failed("write " + path);
  }
  close(fd);
  return ok;
}

// A new network namespace has a loopback interface, down.
bool bringLoopbackUp(std::string* why) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = failed("socket");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!ok) {
    *why = failed("bringing the loopback interface up");
  }
  close(fd);
  return ok;
}

// Root makes the namespace directly. Another user makes a user namespace with it in which it
// keeps its own uid and gid (not root: the harness would then try to run PostgreSQL as the
// user postgres, who does not exist in there); the capabilities that this gives last until the
// next exec, long enough to bring the loopback up.
PrivateNetwork enter() {
  PrivateNetwork result;
  const char* host = std::getenv("SPORTSCRAPE_TEST_HOST_NETWORK");
  if (host != nullptr && *host != '\0') {
    result.why = "SPORTSCRAPE_TEST_HOST_NETWORK is set";
    return result;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      result.why = failed("unshare(CLONE_NEWNET) as root");
      return result;
    }
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      result.why = failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
      return result;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny", &result.why) ||
        !writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1",
                       &result.why) ||
        !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1",
                       &result.why)) {
      return result;
    }
  }
  result.own = bringLoopbackUp(&result.why);
  return result;
}

// Before main, while no test has started a thread: a user namespace can only be entered by a
// process of one thread, and threads started later share the namespace of the one that started them.
__attribute__((constructor)) void enterAtStart() {
  stored() = enter();
}

// The inodes of the sockets that listen on `port`, from the kernel's table of this namespace.
std::vector<std::string> listeningInodes(int port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, owner, timeouts, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner >> timeouts >>
          inode;
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) {  // 0A: listening
        continue;
      }
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) {
        inodes.push_back(inode);
      }
    }
  }
  return inodes;
}

}  // namespace

const PrivateNetwork& NetworkOfThisProcess() {
  return stored();
}

std::string PortHolder(int port) {
  const std::vector<std::string> inodes = listeningInodes(port);
  if (inodes.empty()) {
    return "no program found listening there (it may just have ended)";
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      for (const std::string& inode : inodes) {
        if (target == "socket:[" + inode + "]") {
          std::string name;
          std::getline(std::ifstream(process.path() / "comm"), name);
          return name + " (pid " + pid + ")";
        }
      }
    }
  }
  return "a program whose descriptors this user cannot see (another user's)";
}

}  // namespace support::internal
