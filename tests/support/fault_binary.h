// The real vouchln in tmux for the fault tests: its pid and what the
// terminal looks like after it ends; with the far end of a pseudo-terminal
// that a private mount namespace binds over /dev/ttyS0 as the caller's modem.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/far_end.h"
#include "tests/support/hang_guard.h"
#include "tests/support/private_mounts.h"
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

// The shell words that run the door on the board in `hostDir` in the shell's
// place, so that its pid is the shell's.
inline std::string ExecDoor(const std::string& hostDir) {
  return "exec " + Quote(Door()) + " " + Quote(hostDir);
}

// The pane command of a door whose COM1 is `pts`, bound over /dev/ttyS0 in a
// private mount namespace, its pid filed in `pidFile`.
inline std::string BoundDoorCommand(const std::string& pts, const std::string& hostDir,
                                    const std::string& pidFile) {
  return ReportingCommand("unshare -m ", BindPort(pts) + ExecDoor(hostDir), pidFile);
}

// The pid filed by ReportingCommand; 0 when it is not there within
// `seconds`, never less than the hang guard.
inline int WaitForPid(const std::string& pidFile, double seconds = kHangGuard) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Guarded(seconds));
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

}  // namespace vl::test
