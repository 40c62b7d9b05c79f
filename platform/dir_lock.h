// An advisory lock (flock) on a file of the current directory, taken by
// every door run there, so that doors on two nodes sharing the directory
// take turns at a file of fixed name.
#pragma once

#include <functional>
#include <string_view>

namespace vl {

class DirLock {
 public:
  // Opens (creating it if need be, never through a link) the exact file
  // `name` and waits for the lock, calling `wait` between tries; `wait` may
  // throw. Failures throw a Failure.
  DirLock(std::string_view name, const std::function<void()>& wait);
  // Closes the file; the lock lasts while a copy of the descriptor handed
  // to another process (see fd) stays open.
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace vl
