// Time of day, date and paced waiting. The door's busy polls go through
// Idle(), so a virtual clock makes a 40-second dial wait take no time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/date.h"

namespace vl {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since local midnight, with fractions; wraps to 0 at midnight.
  virtual double TimeOfDay() = 0;
  // Seconds from an arbitrary start; never wraps.
  virtual double Monotonic() = 0;
  virtual Date Today() = 0;
  // Seconds since 1970-01-01 UTC: the time doors on other nodes, and later
  // calls, agree on. A clock of a test's own, which has no time zone, gets
  // them from its date and time of day, taken as UTC.
  virtual int64_t UnixTime();
  // `unixTime` on the local clock (as UTC, unless overridden).
  virtual LocalTime ToLocal(int64_t unixTime);
  // Waits at most `seconds`, returning early when a descriptor it wakes on has
  // input or a signal arrives.
  virtual void Idle(double seconds) = 0;
  // Waits at most `seconds` whatever input arrives (a signal still ends it),
  // for pauses that read no input: pending bytes must not make them spin.
  virtual void Sleep(double seconds) = 0;
  // Descriptors whose input ends an Idle early (keyboard, serial port).
  virtual void WakeOn(int fd) = 0;
  virtual void StopWakingOn(int fd) = 0;
};

class RealClock : public Clock {
 public:
  double TimeOfDay() override;
  double Monotonic() override;
  Date Today() override;
  int64_t UnixTime() override;
  LocalTime ToLocal(int64_t unixTime) override;
  void Idle(double seconds) override;
  void Sleep(double seconds) override;
  void WakeOn(int fd) override;
  void StopWakingOn(int fd) override;

 private:
  std::vector<int> fds_;
};

// Test clock: time moves only in Idle (or Advance), jumping to the next
// scheduled event, whose action runs at its time.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(double timeOfDay = 12 * 3600.0, Date date = {12, 15, 1994});
  double TimeOfDay() override;
  double Monotonic() override { return now_; }
  Date Today() override;
  // Its days and times are UTC: the virtual world has no time zone.
  int64_t UnixTime() override;
  void Idle(double seconds) override;
  void Sleep(double seconds) override { Idle(seconds); }
  void WakeOn(int) override {}
  void StopWakingOn(int) override {}

  // Runs `action` when the clock reaches Monotonic() + delay.
  void Schedule(double delay, std::function<void()> action);
  // Moves time on by `seconds`, running every event that falls due.
  void Advance(double seconds);
  // Total virtual seconds spent in Idle (so tests can tell waits apart).
  double idled() const { return idled_; }
  // Idle calls made; a loop that spins without waiting shows up here.
  long idleCalls() const { return idleCalls_; }

 private:
  void RunDue();
  double startOfDay_;
  Date startDate_;
  double now_ = 0;
  double idled_ = 0;
  long idleCalls_ = 0;
  long seq_ = 0;
  std::multimap<std::pair<double, long>, std::function<void()>> events_;
};

}  // namespace vl
