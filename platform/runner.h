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
  bool stopped = false;  // still running at its limit, and ended for it
};

struct RunHooks {
  // Called at least every `kRunSlice` seconds while the program runs; it may
  // throw to end the door.
  std::function<void()> tick;
  // When the tick throws, the program is left to finish on its own. A small
  // watcher process (holding only `keepFd`, e.g. a lock, the log's socket
  // and the program's output, which it reads and drops) waits for its exit
  // and then runs `afterExit`; the exception goes on at once.
  // The program inherits `keepFd` too, so a lock on it lasts while the
  // program runs, whatever becomes of the door; once the program has
  // exited, whoever waited for it lets go of the lock.
  int keepFd = -1;
  std::function<void()> afterExit;
  // Seconds the program (with its process group) may run; then it gets
  // SIGTERM and, `killGrace` seconds later, SIGKILL. 0: no limit. A
  // watcher keeps the limit too, and runs `afterStop` before `afterExit`
  // when it had to end the program.
  double limit = 0;
  double killGrace = 5;
  std::function<void()> afterStop;
  // The clock the limit is kept on (seconds); empty: the system's
  // monotonic clock. A watcher always keeps the system's.
  std::function<double()> now;
  // Called with the program's pid once it runs.
  std::function<void(int pid)> started;
  // The program's standard input, as its own descriptor 0; -1: /dev/null.
  int inputFd = -1;
};

inline constexpr double kRunSlice = 0.05;
// What is kept of the program's output; the rest is read and dropped.
inline constexpr size_t kRunOutputCap = 64 * 1024;

// Throws a Failure only when the system cannot start programs at all (no
// memory, no processes); a missing program is a RunResult with !started.
RunResult RunProgram(const std::vector<std::string>& argv, const RunHooks& hooks = {});

}  // namespace vl
