// A hang guard for tests that wait on another process: asks `done` every
// 10 ms for at most 20 s. `done` is asked once a try, so a check with a side
// effect (opening a FIFO's writer end) is never repeated after it held.
#pragma once

#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace vl::test {

inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return false;
}

// Gone, or a zombie nobody has reaped yet (a grandchild whose parent died
// is reaped by whoever adopts it, maybe never in a container).
inline bool ProcessEnded(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(in >> pidText >> name >> state) || state == "Z";
}

}  // namespace vl::test
