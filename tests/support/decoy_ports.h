// For in-process tests that open a COM port by number: this thread gets a
// private mount namespace with one pseudo-terminal bound over every
// /dev/ttyS* there is, so a port that ignored the device named for it would
// reach the decoy, never the machine's own serial port.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/far_end.h"

namespace vl::test {

class DecoyPorts {
 public:
  DecoyPorts() {
    if (geteuid() != 0) {
      why_ = "binding over the serial devices needs root";
      return;
    }
    struct stat pts {};
    if (!decoy_.ok() || stat(decoy_.slave().c_str(), &pts) != 0) {
      why_ = "no pseudo-terminal for the decoy";
      return;
    }
    // The namespace is this thread's alone: the binds never reach the host.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("no private mount namespace: ") + std::strerror(errno);
      return;
    }
    for (int n = 0; n < 64; ++n) {
      const std::string dev = "/dev/ttyS" + std::to_string(n);
      if (access(dev.c_str(), F_OK) != 0) continue;
      struct stat st {};
      if (mount(decoy_.slave().c_str(), dev.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          stat(dev.c_str(), &st) != 0 || st.st_rdev != pts.st_rdev) {
        why_ = "the decoy could not be bound over " + dev;
        return;
      }
      bound_.push_back(dev);
    }
  }
  ~DecoyPorts() {
    for (const std::string& dev : bound_) umount2(dev.c_str(), MNT_DETACH);
  }
  DecoyPorts(const DecoyPorts&) = delete;

  // Why the decoy is not in place (skip the test); empty when it is.
  const std::string& why() const { return why_; }
  // Every byte a port sent to a /dev/ttyS* device so far.
  std::string Heard() {
    decoy_.Drain(0.05);
    return decoy_.got;
  }

 private:
  FarEnd decoy_;
  std::vector<std::string> bound_;
  std::string why_;
};

}  // namespace vl::test
