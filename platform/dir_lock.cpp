#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/retry.h"

namespace vl {

DirLock::DirLock(std::string_view name, const std::function<void()>& wait) {
  std::string path(name);
  if (path.find('\0') != std::string::npos) throw Failure(failure::kBadFileName);
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  auto openAs = [&](int access) {
    return Retry([&] { return open(path.c_str(), access | kFlags, 0666); });
  };
  // Write access where there is one (NFS locks want it); read access is
  // enough for flock, so a door running as another user of the board's
  // group can share a file one of them made.
  fd_ = openAs(O_RDWR);
  if (fd_ < 0 && errno == EACCES) fd_ = openAs(O_RDONLY);
  if (fd_ < 0) ThrowErrno(errno, path);
  struct stat st;
  if (fstat(fd_, &st) < 0 || !S_ISREG(st.st_mode)) {
    close(std::exchange(fd_, -1));
    throw Failure(failure::kPathAccess, path);
  }
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      close(std::exchange(fd_, -1));
      ThrowErrno(err, path);
    }
    try {
      wait();
    } catch (...) {
      close(std::exchange(fd_, -1));
      throw;
    }
  }
}

DirLock::~DirLock() {
  // No LOCK_UN: that would take the lock from a watcher holding a copy.
  if (fd_ >= 0) close(fd_);
}

}  // namespace vl
