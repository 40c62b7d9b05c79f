#include "platform/stream_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

StreamFile::StreamFile(std::string_view path, const Tick& tick) : path_(ResolvePath(path)) {
  if (int err = InjectedFault("open", path_); err != 0) ThrowErrno(err, path_);
  // A FIFO without a writer is opened at once, not waited for.
  fd_ = OpenNoWait(path_, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, tick);
  if (fd_ < 0) ThrowErrno(errno, path_);
  struct stat st;
  if (fstat(fd_, &st) < 0) {
    int err = errno;
    close(std::exchange(fd_, -1));
    ThrowErrno(err, path_);
  }
  regular_ = S_ISREG(st.st_mode);
  if (regular_) size_ = static_cast<size_t>(st.st_size);
}

StreamFile::~StreamFile() {
  if (fd_ >= 0) close(fd_);
}

size_t StreamFile::Read(std::span<uint8_t> out, const Tick& tick) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  if (int err = InjectedFault("read", path_); err != 0) ThrowErrno(err, path_);
  for (;;) {
    if (tick) tick();
    if (!regular_) {
      // Linux reports a FIFO's hang-up only once a writer has come and gone,
      // so one never opened for writing is waited for, as a blocking open
      // would have; a signal ends the slice early.
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, kSliceMs);
      if (ready < 0 && errno != EINTR) ThrowErrno(errno, path_);
      if (ready <= 0) continue;
    }
    ssize_t n = read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR && errno != EAGAIN) ThrowErrno(errno, path_);
  }
}

void StreamFile::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (close(fd) < 0 && errno != EINTR) ThrowErrno(errno, path_);
}

}  // namespace vl
