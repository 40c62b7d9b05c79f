// An advisory lock (flock) on a file of the current directory, taken by
// every door run there, so that doors on two nodes sharing the directory
// take turns at a file of fixed name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/lock_file.h"

namespace vl {

class DirLock {
 public:
  // Opens (creating it if need be, never through a link) the exact file
  // `name` and waits for the lock, calling `wait` between tries; `wait` may
  // throw, or return false to give up (held() is then false). Failures
  // throw a Failure.
  DirLock(std::string_view name, const std::function<bool()>& wait);
  // Closes the file; the lock lasts while a copy of the descriptor handed
  // to another process (see fd) stays open.
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held() const { return held_; }
  int fd() const { return fd_; }
  // Who holds the lock, for the next one to wait: "PID program" as the
  // file's text (nothing happens where the file is read-only to us).
  void Note(int pid, std::string_view program);
  // Lets go of the lock even where a copy of the descriptor lives on.
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The holder Note named in the lock file `name`: its PID (0: none named) and
// program.
LockHolder NamedHolder(std::string_view name);

}  // namespace vl
