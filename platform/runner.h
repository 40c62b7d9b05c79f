// Starts a program from PATH with an argument list (posix_spawnp: no shell,
// so no character of a value can redirect, pipe or chain) and waits for it.
#pragma once

#include <string>
#include <vector>

namespace vl {

struct RunResult {
  bool started = false;  // false: no such program (goes unnoticed by callers)
  int status = -1;       // exit status when it ran
  std::string output;    // what it wrote on stdout/stderr, for the local screen
};

// Throws a Failure only when the system cannot start programs at all (no
// memory, no processes); a missing program is a RunResult with !started.
RunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace vl
