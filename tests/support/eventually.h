// A hang guard for tests that wait on another process: asks `done` every
// 10 ms until it holds, for at most the hang guard (hang_guard.h). `done` is
// asked once a try, so a check with a side effect (opening a FIFO's writer
// end) is never repeated after it held.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/hang_guard.h"

namespace vl::test {

inline bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangGuard);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(10000);
  }
}

// Gone, or a zombie nobody has reaped yet (a grandchild whose parent died
// is reaped by whoever adopts it, maybe never in a container).
inline bool ProcessEnded(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(in >> pidText >> name >> state) || state == "Z";
}

}  // namespace vl::test
