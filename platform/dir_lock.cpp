#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/retry.h"

namespace vl {

namespace {

constexpr int kOpenFlags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
// A note is "PID program\n"; anything longer was not written by a door.
constexpr size_t kNoteMax = 64;

// Write access where there is one (NFS locks want it); read access is
// enough for flock.
int OpenLockFile(const std::string& path, int extra) {
  int fd = OpenNoWait(path, O_RDWR | kOpenFlags | extra);
  if (fd < 0 && errno == EACCES) fd = OpenNoWait(path, O_RDONLY | kOpenFlags | extra);
  return fd;
}

// Whether `path` itself (not what a link names) is the file open on `fd`.
bool NameLeadsTo(const std::string& path, int fd) {
  struct stat named, open;
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// The lock file's text, up to a note's length and one byte more.
std::string TextOf(int fd) {
  char buf[kNoteMax + 1];
  ssize_t n = Retry([&] { return pread(fd, buf, sizeof buf, 0); });
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Empty, or one line as Note writes it.
bool IsNote(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() > kNoteMax || text.back() != '\n') return false;
  if (text.find('\n') != text.size() - 1) return false;
  return ParseLockText(text).pid > 0;
}

}  // namespace

DirLock::DirLock(std::string_view name, const std::function<bool()>& wait) : path_(name) {
  if (path_.find('\0') != std::string::npos) throw Failure(failure::kBadFileName);
  for (;;) {
    fd_ = OpenLockFile(path_, 0);
    if (fd_ < 0) ThrowErrno(errno, path_);
    struct stat st;
    if (fstat(fd_, &st) < 0) {
      int err = errno;
      close(std::exchange(fd_, -1));
      ThrowErrno(err, path_);
    }
    // A hard link to another file (USER.SL2) would have the note written
    // over that file; another user's file is not the door's to write.
    std::string refused;
    if (!S_ISREG(st.st_mode)) refused = path_ + " is not a regular file";
    if (refused.empty() && st.st_nlink > 1)
      refused = path_ + " has " + std::to_string(st.st_nlink) + " names (a hard link)";
    if (refused.empty() && st.st_uid != geteuid())
      refused = path_ + " belongs to user " + std::to_string(st.st_uid) + ", not this one";
    if (!refused.empty() && st.st_nlink > 0) {
      close(std::exchange(fd_, -1));
      throw Failure(failure::kPathAccess, refused);
    }
    bool locked = false;
    while (!locked && st.st_nlink > 0) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      int err = errno;
      if (err == EINTR) continue;
      if (err != EWOULDBLOCK) {
        close(std::exchange(fd_, -1));
        ThrowErrno(err, path_);
      }
      try {
        if (!wait()) {
          close(std::exchange(fd_, -1));
          return;
        }
      } catch (...) {
        close(std::exchange(fd_, -1));
        throw;
      }
    }
    // The lock is the file the name leads to: one whose name went while we
    // waited (a clean-up of *.LCK) is another door's no longer.
    if (locked && NameLeadsTo(path_, fd_)) break;
    close(std::exchange(fd_, -1));
    if (!wait()) return;
  }
  held_ = true;
  const std::string text = TextOf(fd_);
  ours_ = IsNote(text);
  before_ = ParseLockText(text);
}

DirLock::~DirLock() {
  // No LOCK_UN: that would take the lock from a watcher holding a copy.
  if (fd_ >= 0) close(fd_);
  for (int fd : kept_) close(fd);
}

void DirLock::Note(int pid, std::string_view program) {
  if (!held_) return;
  note_ = std::to_string(pid) + " " + std::string(program) + "\n";
  auto write = [&](int fd) {
    // Written whole over the old note, then cut to its length, so a reader
    // never finds the file empty.
    if (Retry([&] { return pwrite(fd, note_.data(), note_.size(), 0); }) ==
        static_cast<ssize_t>(note_.size()))
      Retry([&] { return ftruncate(fd, static_cast<off_t>(note_.size())); });
  };
  if (ours_) write(fd_);
  for (int fd : kept_) write(fd);
}

void DirLock::Keep() {
  if (!held_) return;
  const int current = kept_.empty() ? fd_ : kept_.back();
  if (NameLeadsTo(path_, current)) return;
  // Made afresh, never taken from whoever put a file there first.
  int fd = OpenLockFile(path_, O_EXCL);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  kept_.push_back(fd);
  if (!note_.empty() && Retry([&] { return pwrite(fd, note_.data(), note_.size(), 0); }) < 0) {
    // The lock holds all the same; only the note is missing.
  }
}

void DirLock::Release() {
  if (held_) flock(fd_, LOCK_UN);
  for (int fd : kept_) {
    flock(fd, LOCK_UN);
    close(fd);
  }
  kept_.clear();
  held_ = false;
}

LockHolder NamedHolder(std::string_view name) {
  std::string path(name);
  int fd = OpenNoWait(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  const std::string text = TextOf(fd);
  close(fd);
  return ParseLockText(text);
}

bool StillRuns(const LockHolder& holder) {
  if (holder.pid <= 0 || holder.program.empty()) return false;
  // "4711 (SLMAIL) S ...": the name may hold blanks and parentheses, so it
  // ends at the last ')'.
  std::ifstream in("/proc/" + std::to_string(holder.pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
    return false;
  const char state = stat[close + 2];
  if (state == 'Z' || state == 'X') return false;
  // The kernel keeps 15 bytes of a program's name.
  return stat.substr(open + 1, close - open - 1) == holder.program.substr(0, 15);
}

}  // namespace vl
