// How long a test waits for what it needs before it calls the thing hung.
// A wait returns as soon as its condition holds, so the guard costs nothing
// when all is well; it is long because a busy machine (every core taken, or
// several suites at once) may take seconds to schedule a program or a pane,
// and a wait that timed that would fail for the machine, not the program.
#pragma once

#include <algorithm>

namespace vl::test {

inline constexpr double kHangGuard = 60;

// The bound of a wait a test asked for, never shorter than the guard.
inline double Guarded(double seconds) {
  return std::max(seconds, kHangGuard);
}

}  // namespace vl::test
