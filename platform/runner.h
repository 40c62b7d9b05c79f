// Starts a program from PATH with an argument list (posix_spawnp: no shell,
// so no character of a value can redirect, pipe or chain) and waits for its
// exit, not for its output to close: a background child it leaves holding
// the output does not hold the door.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vl {

struct RunResult {
  bool started = false;  // false: no such program (goes unnoticed by callers)
  int status = -1;       // exit status when it ran (128 + n after signal n)
  std::string output;    // what it wrote on stdout/stderr, for the local screen
  int signal = 0;        // the signal that ended it; 0 when it exited
};

struct RunHooks {
  // Called at least every `kRunSlice` seconds while the program runs; it may
  // throw to end the door.
  std::function<void()> tick;
  // When the tick throws, the program is left to finish on its own. A small
  // watcher process (holding only `keepFd`, e.g. a lock, and the program's
  // output, which it reads and drops) waits for its exit and then runs
  // `afterExit`; the exception goes on at once.
  int keepFd = -1;
  std::function<void()> afterExit;
};

inline constexpr double kRunSlice = 0.05;
// What is kept of the program's output; the rest is read and dropped.
inline constexpr size_t kRunOutputCap = 64 * 1024;

// Throws a Failure only when the system cannot start programs at all (no
// memory, no processes); a missing program is a RunResult with !started.
RunResult RunProgram(const std::vector<std::string>& argv, const RunHooks& hooks = {});

}  // namespace vl
