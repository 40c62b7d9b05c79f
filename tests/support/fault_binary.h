// The real vouchln in tmux for the fault tests: its pid, what the terminal
// looks like after it ends, and the far end of a pseudo-terminal that a
// private mount namespace binds over /dev/ttyS0 as the caller's modem.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/tmux.h"

namespace vl::test {

// The pane command: `inner` (a shell script whose last word execs the door)
// with its pid filed in `pidFile`, then the terminal's settings printed once
// the door is gone; the pane's "[exit N]" is the door's own code.
inline std::string ReportingCommand(const std::string& prefix, const std::string& inner,
                                    const std::string& pidFile) {
  return prefix + "sh -c " + Quote("echo $$ > " + Quote(pidFile) + "; " + inner) +
         "; rc=$?; stty -a; (exit $rc)";
}

// The pid filed by ReportingCommand, 0 until it is there.
inline int WaitForPid(const std::string& pidFile, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(pidFile);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// True when `stty -a` output in `text` shows a cooked terminal: canonical
// input and echo on.
inline bool TerminalCooked(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  bool icanon = false, echo = false, off = false;
  while (in >> word) {
    if (word == "icanon") icanon = true;
    if (word == "echo") echo = true;
    if (word == "-icanon" || word == "-echo") off = true;
  }
  return icanon && echo && !off;
}

// The caller's modem: the master side of a pseudo-terminal.
class FarEnd {
 public:
  FarEnd() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~FarEnd() { HangUp(); }
  FarEnd(const FarEnd&) = delete;
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int fd() const { return master_; }

  bool Send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `text` has arrived at or after offset `from`, or the time
  // is up. A side not yet (or no longer) open is waited out.
  bool ReadUntil(const std::string& text, double seconds = 10, size_t from = 0) {
    auto end = Deadline(seconds);
    while (got.find(text, from) == std::string::npos) {
      Read r = ReadSome(end);
      if (r == Read::kTimeUp) return false;
      if (r == Read::kHungUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Reads on until the door's side is closed (EOF, EIO or POLLHUP); call it
  // once the door has ended.
  bool WaitHangUp(double seconds = 10) {
    auto end = Deadline(seconds);
    for (;;) {
      Read r = ReadSome(end);
      if (r == Read::kHungUp) return true;
      if (r == Read::kTimeUp) return false;
    }
  }
  // Takes in whatever arrives within `seconds`.
  void Drain(double seconds) {
    auto end = Deadline(seconds);
    for (Read r = Read::kData; r != Read::kTimeUp; r = ReadSome(end)) {
      if (r == Read::kHungUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string got;

 private:
  enum class Read { kData, kTimeUp, kHungUp };
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
  }
  Read ReadSome(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Read::kTimeUp;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return Read::kData;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      return Read::kData;
    }
    if (n == 0 || errno == EIO || (p.revents & POLLHUP)) return Read::kHungUp;
    return Read::kData;
  }
  int master_ = -1;
  std::string slave_;
};

// Why a namespace-bound port cannot be had here; empty when it can.
inline std::string WhyNoBoundPort() {
  if (!HaveTmux()) return "tmux is not installed";
  if (geteuid() != 0) return "binding a pseudo-terminal over /dev/ttyS0 needs root";
  if (access("/dev/ttyS0", F_OK) != 0) return "no /dev/ttyS0 to bind over";
  int st = 0;
  Shell("unshare -m true 2>/dev/null", &st);
  if (st != 0) return "no private mount namespaces here (unshare -m failed)";
  return "";
}

// The shell words that give the namespace lock directories of its own, so
// that doors in other namespaces, or the machine's own programs, never
// share a port lock with it.
inline std::string PrivateLocks() {
  return "{ [ ! -d /run/lock ] || mount -t tmpfs vl-locks /run/lock; } && "
         "{ [ -L /var/lock ] || [ ! -d /var/lock ] || mount -t tmpfs vl-locks /var/lock; } && ";
}

// The shell words that bind `pts` over /dev/ttyS0 and make sure the bind
// took, before anything opens the device; the locks are private.
inline std::string BindPort(const std::string& pts) {
  return PrivateLocks() + "mount --bind " + Quote(pts) +
         " /dev/ttyS0 && [ \"$(stat -L -c %t:%T /dev/ttyS0)\" = " + "\"$(stat -L -c %t:%T " +
         Quote(pts) + ")\" ] || { echo BIND-FAILED; exit 97; }; ";
}

}  // namespace vl::test
