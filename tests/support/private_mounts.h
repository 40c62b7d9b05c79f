// A private mount namespace for the real programs: a pseudo-terminal bound
// over /dev/ttyS0, lock directories of its own, files made read-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/far_end.h"
#include "tests/support/hang_guard.h"
#include "tests/support/tmux.h"

namespace vl::test {

// Why no private mount namespace can be had here; empty when it can.
inline std::string WhyNoPrivateMounts() {
  if (geteuid() != 0) return "binding over files needs root";
  int st = 0;
  Shell("unshare -m true 2>/dev/null", &st);
  if (st != 0) return "no private mount namespaces here (unshare -m failed)";
  return "";
}

// The command that runs `script` in a private mount namespace.
inline std::string InPrivateMounts(const std::string& script) {
  return "unshare -m sh -c " + Quote(script);
}

// Why a namespace-bound port cannot be had here; empty when it can.
inline std::string WhyNoBoundPort() {
  if (!HaveTmux()) return "tmux is not installed";
  if (geteuid() != 0) return "binding a pseudo-terminal over /dev/ttyS0 needs root";
  if (access("/dev/ttyS0", F_OK) != 0) return "no /dev/ttyS0 to bind over";
  return WhyNoPrivateMounts();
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

// Waits until the door in `t` has sent `text` on the bound port, at or after
// `from` of what came. Skips the test when the bind did not take, fails it
// when the text never came; either way the caller returns (check IsSkipped).
inline void AwaitOnBoundPort(Tmux& t, FarEnd& far, const std::string& text, size_t from = 0) {
  // The pane is looked at between reads: a bind that failed is known at
  // once, not at the end of the hang guard.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangGuard);
  while (far.got.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (t.Text().find("BIND-FAILED") != std::string::npos)
      GTEST_SKIP() << "the bind did not take effect";
    far.Drain(0.1);
  }
  if (far.got.find(text, from) != std::string::npos) return;
  FAIL() << "no " << testing::PrintToString(text)
         << "; the caller got: " << testing::PrintToString(far.got) << "\nscreen:\n"
         << t.Text();
}

// The shell words that give the namespace a /dev of its own whose log
// socket is `socket` (bound there), the machine's /dev kept under `scratch`
// for the devices a program needs.
inline std::string BindLog(const std::string& socket, const std::string& scratch) {
  const std::string old = scratch + "/dev";
  return "mkdir -p " + Quote(old) + " && mount --rbind /dev " + Quote(old) +
         " && mount -t tmpfs vl-dev /dev && for n in null zero full random urandom tty ptmx; do "
         "[ ! -e " +
         Quote(old) + "/$n ] || { touch /dev/$n && mount --bind " + Quote(old) +
         "/$n /dev/$n; }; done && mkdir /dev/pts && mount --rbind " + Quote(old) +
         "/pts /dev/pts && touch /dev/log && mount --bind " + Quote(socket) +
         " /dev/log || { echo BIND-FAILED; exit 97; }; ";
}

// The shell words that give the namespace a /dev with no log socket at all,
// as a container or a machine without a log daemon has, the machine's /dev
// kept under `scratch` for the devices a program needs.
inline std::string NoLog(const std::string& scratch) {
  const std::string old = scratch + "/dev";
  return "mkdir -p " + Quote(old) + " && mount --rbind /dev " + Quote(old) +
         " && mount -t tmpfs vl-dev /dev && for n in null zero full random urandom tty ptmx; do "
         "[ ! -e " +
         Quote(old) + "/$n ] || { touch /dev/$n && mount --bind " + Quote(old) +
         "/$n /dev/$n; }; done && mkdir /dev/pts && mount --rbind " + Quote(old) +
         "/pts /dev/pts && [ ! -e /dev/log ] || { echo BIND-FAILED; exit 97; }; ";
}

// The shell words that make `path` read-only inside the namespace.
inline std::string ReadOnly(const std::string& path) {
  return "mount --bind " + Quote(path) + " " + Quote(path) + " && mount -o remount,bind,ro " +
         Quote(path) + " && ";
}

}  // namespace vl::test
