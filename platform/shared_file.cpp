#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/retry.h"

namespace vl {

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr size_t kReadPiece = 65536;

void CheckFault(std::string_view op, const std::string& path) {
  if (int err = InjectedFault(op, path); err != 0) ThrowErrno(err, path);
}

}  // namespace

SharedFile::SharedFile(std::string_view name, Access access, const std::function<bool()>& wait,
                       mode_t createMode)
    : path_(name) {
  if (path_.find('\0') != std::string::npos) throw Failure(failure::kBadFileName);
  CheckFault("open", path_);
  const bool write = access == Access::kWrite;
  // A file removed between the two opens is made once more.
  for (int round = 0; fd_ < 0; ++round) {
    if (write) {
      fd_ = Retry(
          [&] { return open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, createMode); });
      if (fd_ >= 0) {
        created_ = true;
        break;
      }
      if (errno != EEXIST) ThrowErrno(errno, path_);
    }
    fd_ = Retry([&] { return open(path_.c_str(), (write ? O_RDWR : O_RDONLY) | kOpenFlags); });
    if (fd_ >= 0) break;
    if (errno != ENOENT) ThrowErrno(errno, path_);
    if (!write) return;
    if (round == 2) ThrowErrno(ENOENT, path_);
  }
  struct stat st {};
  if (fstat(fd_, &st) < 0) {
    int err = errno;
    close(std::exchange(fd_, -1));
    ThrowErrno(err, path_);
  }
  // Another name for the file (a hard link) would let whoever made it have
  // the door write into a file of theirs.
  if (!S_ISREG(st.st_mode) || (write && st.st_nlink > 1)) {
    close(std::exchange(fd_, -1));
    throw Failure(failure::kPathAccess, path_);
  }
  const int how = write ? LOCK_EX : LOCK_SH;
  for (;;) {
    if (flock(fd_, how | LOCK_NB) == 0) {
      locked_ = true;
      return;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      close(std::exchange(fd_, -1));
      ThrowErrno(err, path_);
    }
    try {
      if (!wait()) return;
    } catch (...) {
      close(std::exchange(fd_, -1));
      throw;
    }
  }
}

SharedFile::~SharedFile() {
  if (fd_ >= 0) close(fd_);
}

int64_t SharedFile::Size() {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber, path_);
  struct stat st {};
  if (fstat(fd_, &st) < 0) ThrowErrno(errno, path_);
  return static_cast<int64_t>(st.st_size);
}

std::vector<uint8_t> SharedFile::ReadAll(const Tick& tick) {
  if (fd_ < 0) return {};
  CheckFault("read", path_);
  std::vector<uint8_t> bytes;
  for (;;) {
    if (tick) tick();
    size_t have = bytes.size();
    bytes.resize(have + kReadPiece);
    ssize_t n = Retry(
        [&] { return pread(fd_, bytes.data() + have, kReadPiece, static_cast<off_t>(have)); });
    if (n < 0) ThrowErrno(errno, path_);
    bytes.resize(have + static_cast<size_t>(n));
    if (n == 0) return bytes;
  }
}

void SharedFile::WriteAt(int64_t offset, std::span<const uint8_t> data) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber, path_);
  CheckFault("write", path_);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = Retry([&] {
      return pwrite(fd_, data.data() + done, data.size() - done,
                    static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    if (n < 0) ThrowErrno(errno, path_);
    if (n == 0) throw Failure(failure::kDiskFull, path_);
    done += static_cast<size_t>(n);
  }
}

void SharedFile::AppendAt(int64_t offset, std::span<const uint8_t> data) {
  try {
    WriteAt(offset, data);
  } catch (const Failure&) {
    // A part written (a disk that filled half way) must not stay as a torn
    // record the next append would land behind.
    if (fd_ >= 0) (void)Retry([&] { return ftruncate(fd_, static_cast<off_t>(offset)); });
    throw;
  }
}

void SharedFile::Truncate(int64_t length) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber, path_);
  CheckFault("write", path_);
  if (Retry([&] { return ftruncate(fd_, static_cast<off_t>(length)); }) < 0)
    ThrowErrno(errno, path_);
}

void SharedFile::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  locked_ = false;
  if (close(fd) < 0 && errno != EINTR) ThrowErrno(errno, path_);
}

}  // namespace vl
