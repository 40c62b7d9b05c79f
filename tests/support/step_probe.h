// The virtual clock, telling the test of every monotonic read: with the
// carrier watch on, each step boundary makes one, so a test can act (raise a
// signal, hang up, let time pass) at the boundaries of a read that never
// waits on the clock itself.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace vl::test {

class ProbingClock : public Clock {
 public:
  explicit ProbingClock(VirtualClock& v) : v_(v) {}
  std::function<void()> onMonotonic;
  double TimeOfDay() override { return v_.TimeOfDay(); }
  double Monotonic() override {
    if (onMonotonic && !inProbe_) {
      inProbe_ = true;
      onMonotonic();
      inProbe_ = false;
    }
    return v_.Monotonic();
  }
  Date Today() override { return v_.Today(); }
  void Idle(double seconds) override { v_.Idle(seconds); }
  void Sleep(double seconds) override { v_.Sleep(seconds); }
  void Watch(int) override {}
  void Unwatch(int) override {}

 private:
  VirtualClock& v_;
  bool inProbe_ = false;
};

// Whether this process has `path` open on a descriptor other than `except`.
inline bool OpenHere(const std::string& path, int except = -1) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::string name = e.path().filename().string();
    if (name == std::to_string(except)) continue;
    if (std::filesystem::read_symlink(e.path(), ec) == path) return true;
  }
  return false;
}

}  // namespace vl::test
