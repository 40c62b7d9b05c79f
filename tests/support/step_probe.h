// The virtual clock, telling the test of every read made of it. With the
// carrier watch on, each step boundary reads the monotonic clock, and so does
// every poll of the dial-back's waits, so a test can act (raise a signal,
// hang up, let time pass) at any one of them, also in a read that never
// waits on the clock itself.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace vl::test {

class ProbeClock : public Clock {
 public:
  explicit ProbeClock(VirtualClock& v) : v_(v) {}
  // Called with the number of the read (from 1), of either clock, before it
  // is answered; it may move the virtual clock on.
  std::function<void(long)> onRead;
  // Called before each read of the monotonic clock.
  std::function<void()> onMonotonic;
  long reads = 0;
  // Whether the read being answered is of the monotonic clock, which only
  // the step boundary and the waits' pacing read (the waits' deadlines read
  // the time of day, just after a boundary).
  bool monotonicRead = false;

  double TimeOfDay() override {
    monotonicRead = false;
    Probe();
    return v_.TimeOfDay();
  }
  double Monotonic() override {
    monotonicRead = true;
    Probe();
    return v_.Monotonic();
  }
  Date Today() override { return v_.Today(); }
  int64_t UnixTime() override { return v_.UnixTime(); }
  LocalTime ToLocal(int64_t unixTime) override { return v_.ToLocal(unixTime); }
  void Idle(double seconds) override { v_.Idle(seconds); }
  void Sleep(double seconds) override { v_.Sleep(seconds); }
  void WakeOn(int) override {}
  void StopWakingOn(int) override {}

 private:
  void Probe() {
    ++reads;
    if (inProbe_) return;
    inProbe_ = true;
    if (onRead) onRead(reads);
    if (monotonicRead && onMonotonic) onMonotonic();
    inProbe_ = false;
  }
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
