// The locks of a serial device: the UUCP lock getty, dialers and minicom
// honour (LCK..<name> in the lock directory, holding the owner's PID, under
// every name a program may have been given for the device), and the
// flock(2) on the open device that picocom and tio take. The lock says what
// it met and did in a report; the programs word it for their readers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/lock_file.h"

namespace vl {

class Clock;
struct FoundLock;  // a lock file as looked at

// One thing the lock met, and what came of it.
struct LockFinding {
  enum class What {
    // The lock is had all the same.
    kStaleRemoved,  // a lock of nobody live; holder.pid 0: it named none
    // Gone on without this lock.
    kHostHolds,        // held by the process that started this one
    kNoDirectory,      // none of the report's dirs is there
    kNotMade,          // `path` (the lock, or its temporary file) not made: err
    kStaleNotRemoved,  // err
    kNoFlock,          // flock(2) failed for another reason than a holder: err
    // Refusals: the device is not opened.
    kHeld,            // by a live holder
    kUnreadable,      // err
    kBeingTakenOver,  // another process holds the stale file
    kKeepsChanging,
    kNameTooLong,  // `path` is the name given; err ENAMETOOLONG
  };
  // How the holder holds it.
  enum class Form { kLockFile, kFlock };

  LockFinding(What w, std::string lockPath, LockHolder who = {}, int error = 0,
              Form how = Form::kLockFile)
      : what(w), form(how), path(std::move(lockPath)), holder(std::move(who)), err(error) {}
  What what;
  Form form;
  std::string path;   // the lock file (for a flock, the device)
  LockHolder holder;  // its program as the system names the process; pid 0: unknown
  int err;
};

struct PortLockReport {
  std::string device;
  std::vector<std::string> dirs;      // looked in, in order
  std::vector<LockFinding> findings;  // in the order met
  // Nonzero when a finding refused the device: the failure to end with,
  // the last finding being the refusal.
  int failure = 0;
  bool refused() const { return failure != 0; }
  const LockFinding& refusal() const { return findings.back(); }
};

// A lock file of nobody live, which an open takes over.
struct StaleLock {
  std::string path;
  int pid = 0;  // 0: it names none
};

// Who holds the device `names` lead to (NamesToDevice), taking and removing
// nothing: a live (or unreadable) UUCP lock under any of the names, or a
// flock(2) on the device. A finding kHeld or kUnreadable; none when nobody
// live holds it. `stale`, when given, gets the stale locks met on the way.
std::optional<LockFinding> PortHolder(const std::vector<std::string>& names,
                                      const std::vector<std::string>& dirs = DefaultLockDirs(),
                                      std::vector<StaleLock>* stale = nullptr);

class PortLock {
 public:
  // The first of `dirs` that exists is the lock directory.
  explicit PortLock(std::vector<std::string> dirs = DefaultLockDirs());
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

  // Locks the device `names` lead to (NamesToDevice: the name given, the
  // links on the way, the device last) under each of their names, the
  // device's first. A lock of a live process that did not start this one
  // refuses the device; a stale one is taken over; the lock of one that
  // did (the host) is left to it. With no lock directory, or one that
  // cannot be written, the port goes on unlocked. On a refusal nothing is
  // held.
  const PortLockReport& Acquire(const std::vector<std::string>& names);
  // flock(2) on `fd`, open on the device, held until the descriptor
  // closes; told in the report. False when a holder other than this
  // process's forebears refuses it.
  bool HoldOpenDevice(int fd);
  // Removes the lock files this process made.
  void Release();
  // Releases, and forgets the report too: the start of another open.
  void Forget();
  // Every lock file held, the device's first.
  std::vector<std::string> files() const;
  // What the last Acquire and HoldOpenDevice met, even when a step
  // boundary ended them.
  const PortLockReport& report() const { return report_; }

 private:
  struct Held {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  // What one round at a lock name came to.
  enum class Round {
    kHeld,       // linked: the lock is this process's
    kGoneOn,     // without this lock, said in the report
    kRefused,    // said in the report
    kRemoved,    // a stale lock gone: link one now
    kLookAgain,  // after a short wait
    kChanged,    // the lock changed under us: look again, counted
  };
  bool Take(const std::string& dir, const std::string& name);
  Round TakeOver(const std::string& path, const FoundLock& f, double& takenOver);
  Round Link(const std::string& path, const std::string& temp);
  bool Refuse(LockFinding finding);
  void Wait(double seconds);
  Clock& clock();
  std::vector<std::string> dirs_;
  std::vector<Held> held_;
  PortLockReport report_;
  std::function<void(Step)> stepHook_;
  Clock* clock_ = nullptr;
  std::function<void()> step_;
};

}  // namespace vl
