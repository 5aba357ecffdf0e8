/*
 * Runs a real tor process as a child for as long as a TorClient lives. The constructor finds the
 * program, takes hold of the fixed port, spawns tor on it and polls by connecting until the port
 * answers. The destructor stops the child and removes its folder, which holds both the data and
 * the log.
 */
#include "support/tor_client.hpp"

#include "support/child_process.hpp"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

constexpr int socksPort = 9050;  // fixed by the program under test

bool takesConnections(int port) {
  const int fd = internal::ConnectLoopback(port);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

std::string TorClient::Program() {
  for (const char* path : {"/usr/bin/tor", "/usr/sbin/tor"}) {
    if (access(path, X_OK) == 0) {
      return path;
    }
  }
  return {};
}

TorClient::TorClient() {
  const std::string program = Program();
  if (program.empty()) {
    throw internal::HarnessError(
        "tor is not installed: install the Debian package tor (scripts/install-deps does)");
  }
  internal::HoldFixedPorts();
  // A listener left on the port would answer the connection check below in place of the new tor,
  // so the port must be free first.
  if (!internal::WaitPortFree(socksPort, std::chrono::seconds(10))) {
    throw internal::HarnessError("127.0.0.1:9050 is taken, so the test's tor cannot listen there");
  }
  dir_ = internal::MakeTempDir("sportscrape-tor-");
  const std::string logPath = dir_ + "/tor.log";
  // Tor wants its data folder private.
  const std::string data = dir_ + "/data";
  mkdir(data.c_str(), 0700);
  internal::ChildOptions launch;
  launch.argv = {program,           "-f",
                 "/dev/null",       "--ignore-missing-torrc",
                 "--SocksPort",     "127.0.0.1:9050",
                 "--DataDirectory", data,
                 "--ControlPort",   "0",
                 "--RunAsDaemon",   "0",
                 "--Log",           "notice file " + logPath};
  pid_ = internal::SpawnChild(launch);
  // WaitChild is also the pause between attempts: 1500 waits of up to 20 ms make the 30 seconds of
  // the message below.
  for (int attempt = 0; attempt < 1500; ++attempt) {
    if (takesConnections(socksPort)) {
      return;
    }
    if (auto status = internal::WaitChild(pid_, std::chrono::milliseconds(20))) {
      pid_ = -1;
      throw internal::HarnessError("tor ended with status " + std::to_string(*status) + " while starting:\n" +
                                   internal::FileTail(logPath));
    }
  }
  // A constructor that throws gets no destructor call, so the child has to be stopped here.
  internal::StopChild(pid_, SIGKILL, std::chrono::seconds(5));
  pid_ = -1;
  throw internal::HarnessError("tor did not listen on 127.0.0.1:9050 within 30 seconds:\n" +
                               internal::FileTail(logPath));
}

TorClient::~TorClient() {
  if (pid_ > 0) {
    internal::StopChild(pid_, SIGTERM, std::chrono::seconds(10));
  }
  // After a failed test the folder stays, with tor.log to read.
  if (!internal::TestsFailed()) {
    internal::RemoveTree(dir_);
  }
}

}  // namespace support
