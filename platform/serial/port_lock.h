// The UUCP lock of a serial device, the one getty, dialers and terminal
// programs honour: LCK..<device's name> in the lock directory, holding the
// owner's PID as ten digits and a line end.
#pragma once

#include <string>
#include <vector>

namespace vl {

// Who holds `device`'s lock in the first of `dirs` that exists, as "PID n
// (program)" with the lock file's name, taking and removing nothing; empty
// when nobody live does (no lock, a stale one, no lock directory).
std::string LockHolder(const std::string& device,
                       const std::vector<std::string>& dirs = {"/run/lock", "/var/lock"});

class PortLock {
 public:
  // The first of `dirs` that exists is the lock directory.
  explicit PortLock(std::vector<std::string> dirs = {"/run/lock", "/var/lock"});
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Locks `device` (a path with its symlinks resolved). A lock of a live
  // process that did not start this one is failure 70; a stale one is
  // taken over; the lock of one that did (the host) is left to it. With no
  // lock directory, or one that cannot be written, the port goes on
  // unlocked. Each of these is told to the sysop log.
  void Acquire(const std::string& device);
  // Removes the lock file if this process made it.
  void Release();
  // The lock file this process holds; empty when none.
  const std::string& held() const { return held_; }

 private:
  std::vector<std::string> dirs_;
  std::string held_;
};

}  // namespace vl
