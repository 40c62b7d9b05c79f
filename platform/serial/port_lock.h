// The locks of a serial device: the UUCP lock getty, dialers and minicom
// honour (LCK..<device's name> in the lock directory, holding the owner's
// PID), and the flock(2) on the open device that picocom and tio take.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Clock;

// The PID a lock file's text names, 0 for none: the decimal number after
// leading blanks, whatever follows it (minicom's "%10d minicom root"), or
// the old binary form, a 4-byte int that is no text.
int LockPid(std::string_view text);

// Who holds `device` (named as `named`, a symlink to it), as "PID n
// "program"" with the lock's name, taking and removing nothing: a live
// UUCP lock under either name, or a flock(2) on the device. Empty when
// nobody live does.
std::string PortHolder(const std::string& device, const std::string& named,
                       const std::vector<std::string>& dirs = {"/run/lock", "/var/lock"});

class PortLock {
 public:
  // The first of `dirs` that exists is the lock directory.
  explicit PortLock(std::vector<std::string> dirs = {"/run/lock", "/var/lock"});
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Where a take-over of a stale lock may be held up; a test stalls one.
  enum class Step { kOpened, kFlocked, kChecked, kUnlinked };
  void SetStepHook(std::function<void(Step)> hook) { stepHook_ = std::move(hook); }
  // The clock the short waits go by (a lock caught while its owner writes
  // it, another door taking a stale one over), and the step boundary run
  // after each, which may throw to end them. Without one, the real clock.
  void SetClock(Clock* clock, std::function<void()> step = {});

  // Locks `device` (a path with its symlinks resolved). A lock of a live
  // process that did not start this one is failure 70; a stale one is
  // taken over; the lock of one that did (the host) is left to it. With no
  // lock directory, or one that cannot be written, the port goes on
  // unlocked. Each of these is told to the sysop log.
  void Acquire(const std::string& device);
  // As above for `device` named as `named` (a symlink to it): a live lock
  // under either name refuses it, and both are held.
  void Acquire(const std::string& device, const std::string& named);
  // flock(2) on `fd`, open on `device`, held until the descriptor closes.
  // A holder other than this process's forebears is failure 70.
  void HoldOpenDevice(int fd, const std::string& device);
  // Removes the lock files this process made.
  void Release();
  // The first lock file this process holds; empty when none.
  const std::string& held() const;
  // Every lock file held.
  std::vector<std::string> files() const;

 private:
  struct Held {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  void Take(const std::string& dir, const std::string& name, const std::string& device);
  void Wait(double seconds);
  Clock& clock();
  std::vector<std::string> dirs_;
  std::vector<Held> held_;
  std::function<void(Step)> stepHook_;
  Clock* clock_ = nullptr;
  std::function<void()> step_;
};

}  // namespace vl
