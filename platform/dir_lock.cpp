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

DirLock::DirLock(std::string_view name, const std::function<bool()>& wait) {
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
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      close(std::exchange(fd_, -1));
      ThrowErrno(err, path);
    }
    try {
      if (!wait()) return;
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

void DirLock::Note(int pid, std::string_view program) {
  if (!held_) return;
  std::string text = std::to_string(pid) + " " + std::string(program) + "\n";
  if (ftruncate(fd_, 0) == 0) {
    ssize_t n = pwrite(fd_, text.data(), text.size(), 0);
    (void)n;
  }
}

void DirLock::Release() {
  if (held_) flock(fd_, LOCK_UN);
  held_ = false;
}

LockHolder NamedHolder(std::string_view name) {
  std::string path(name);
  int fd =
      Retry([&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return {};
  char buf[128];
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  close(fd);
  if (n <= 0) return {};
  return ParseLockText(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace vl
