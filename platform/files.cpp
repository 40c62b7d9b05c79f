#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/case_fold.h"
#include "platform/dos_path.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace vl {

namespace {

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

// The injected errno for `op` on `path`, 0 when none.
int Fault(std::string_view op, std::string_view path) {
  const FaultHook& hook = Hook();
  return hook ? hook(op, path) : 0;
}

void CheckFault(std::string_view op, std::string_view path) {
  if (int err = Fault(op, path); err != 0) ThrowErrno(err, path);
}

// The entry of `dir` that names `part` case-blind; of several, the smallest
// byte-wise so the choice does not hang on directory order.
std::optional<std::string> FindCaseBlind(const std::string& dir, std::string_view part) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name == part) return std::string(name);
    if (EqualIgnoringAZCase(name, part) && (!best || name < *best)) best = std::string(name);
  }
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A name whose directory is missing: DOS said "path not found" (76) there,
// and "file not found" (53) only for a missing file in a directory that is.
bool DirectoryMissing(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) != 0 && errno == ENOENT;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadWrite:
      return O_RDWR;
    case OpenMode::kReadWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::kCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kCreateOwn:
      return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// The system would cut the name at a NUL and reach another file.
void RefuseNul(std::string_view path) {
  size_t nul = path.find('\0');
  if (nul != std::string_view::npos)
    throw Failure(failure::kBadFileName, std::string(path.substr(0, nul)));
}

// '\' -> '/' only: names the door makes are never looked up case-blind,
// so a sysop's own temp.txt is not taken for TEMP.TXT.
std::string ExactPath(std::string_view path) {
  RefuseNul(path);
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Failure 75; a directory's reason is the system's own.
[[noreturn]] void ThrowIrregular(const std::string& path, mode_t mode) {
  throw Failure(failure::kPathAccess, path, S_ISDIR(mode) ? EISDIR : 0);
}

// Something other than a regular file at `path` is never opened at all;
// the fstat after the open catches one put there in between.
void RefuseIrregular(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ThrowIrregular(path, st.st_mode);
}

// Whatever stands at `path` goes, then the file is made exclusively. One
// more round when something is planted between the two.
int CreateOwn(const std::string& path, int flags) {
  for (int round = 0;; ++round) {
    if (unlink(path.c_str()) < 0 && errno != ENOENT) return -1;
    int fd = OpenNoWait(path, flags);
    if (fd >= 0 || errno != EEXIST || round == 2) return fd;
  }
}

}  // namespace

std::string ResolvePath(std::string_view path) {
  RefuseNul(path);
  if (std::optional<std::string> mapped = MapDrivePath(path, CurrentSettings())) return *mapped;
  std::string out;
  out.reserve(path.size());
  bool missing = false;  // once a part is missing, nothing below it can be found
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      std::string dir = out;
      std::string typed = out + std::string(part);
      if (!missing && !Exists(typed)) {
        if (std::optional<std::string> found = FindCaseBlind(dir, part)) {
          out += *found;
        } else {
          out += part;
          missing = true;
        }
      } else {
        out += part;
      }
    } else {
      out += part;
    }
    if (end == path.size()) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

int OpenNoWait(const std::string& path, int flags, mode_t mode, const std::function<void()>& wait) {
  for (;;) {
    int fd = open(path.c_str(), flags | O_NONBLOCK, mode);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err != EINTR && err != EWOULDBLOCK) return -1;
    ThrowIfEndRequested();
    if (err == EWOULDBLOCK) {
      // A lease is being broken: its holder was told at the first try.
      if (wait) wait();
      poll(nullptr, 0, kLeaseRetryMs);
    }
  }
}

File::File(std::string_view path, OpenMode mode)
    : path_(mode == OpenMode::kCreateOwn ? ExactPath(path) : ResolvePath(path)) {
  CheckFault("open", path_);
  const int flags = OpenFlags(mode) | O_NOCTTY | O_CLOEXEC;
  if (mode == OpenMode::kCreateOwn) {
    fd_ = CreateOwn(path_, flags);
  } else {
    RefuseIrregular(path_);
    fd_ = OpenNoWait(path_, flags);
  }
  if (fd_ < 0) {
    int err = errno;
    if (err == ENOENT && DirectoryMissing(path_)) throw Failure(failure::kPathNotFound, path_, err);
    // A FIFO nobody reads, or a device with nothing behind it, put there
    // after the look.
    if (err == ENXIO) throw Failure(failure::kPathAccess, path_, err);
    ThrowErrno(err, path_);
  }
  struct stat st;
  if (fstat(fd_, &st) < 0) {
    int err = errno;
    close(std::exchange(fd_, -1));
    ThrowErrno(err, path_);
  }
  if (!S_ISREG(st.st_mode)) {
    close(std::exchange(fd_, -1));
    ThrowIrregular(path_, st.st_mode);
  }
}

File::~File() {
  if (fd_ >= 0) close(fd_);
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

int64_t File::Size() {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  struct stat st;
  if (fstat(fd_, &st) < 0) ThrowErrno(errno, path_);
  return static_cast<int64_t>(st.st_size);
}

void File::ReadAt(int64_t offset, std::span<uint8_t> out) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  CheckFault("read", path_);
  if (offset < 0) throw Failure(failure::kReadPastEnd, path_);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = Retry([&] {
      return pread(fd_, out.data() + done, out.size() - done,
                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    if (n < 0) ThrowErrno(errno, path_);
    if (n == 0) throw Failure(failure::kReadPastEnd, path_);
    done += static_cast<size_t>(n);
  }
}

size_t File::Read(std::span<uint8_t> out) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  CheckFault("read", path_);
  ssize_t n = Retry([&] { return read(fd_, out.data(), out.size()); });
  if (n < 0) ThrowErrno(errno, path_);
  return static_cast<size_t>(n);
}

void File::WriteAt(int64_t offset, std::span<const uint8_t> data) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  CheckFault("write", path_);
  if (offset < 0) throw Failure(failure::kBadArgument);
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

void File::Append(std::span<const uint8_t> data) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  CheckFault("write", path_);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = Retry([&] { return write(fd_, data.data() + done, data.size() - done); });
    if (n < 0) ThrowErrno(errno, path_);
    if (n == 0) throw Failure(failure::kDiskFull, path_);
    done += static_cast<size_t>(n);
  }
}

void File::Truncate(int64_t length) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  if (Retry([&] { return ftruncate(fd_, static_cast<off_t>(length)); }) < 0)
    ThrowErrno(errno, path_);
}

void File::LockExclusive(const std::function<void()>& wait) {
  if (fd_ < 0) throw Failure(failure::kBadFileNameOrNumber);
  for (;;) {
    if (Retry([&] { return flock(fd_, LOCK_EX | LOCK_NB); }) == 0) return;
    if (errno != EWOULDBLOCK) ThrowErrno(errno, path_);
    wait();
  }
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  // Linux frees the descriptor even when close reports EINTR; delayed write
  // errors (EIO, ENOSPC on NFS) are real failures.
  if (close(fd) < 0 && errno != EINTR) ThrowErrno(errno, path_);
}

bool FileExists(std::string_view path) {
  std::string resolved;
  // A name no file can have (a NUL in it, a drive the table does not map),
  // or no memory to look it up: no such file, as DOS's critical-error trap
  // answered.
  try {
    resolved = ResolvePath(path);
  } catch (const Failure&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (Fault("open", resolved) != 0) return false;
  // A FIFO is a list too: it opens without a writer.
  int fd = OpenNoWait(resolved, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool usable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return usable;
}

bool CreateIfMissing(std::string_view path) {
  const std::string p(path);
  int fd = OpenNoWait(p, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC);
  const bool made = fd >= 0;
  // Whatever is there by now (a link to nowhere among it) is opened as the
  // DOS open did, without waiting for a FIFO's reader.
  if (!made && errno == EEXIST) fd = OpenNoWait(p, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return made;
}

void RemoveFile(std::string_view path) {
  std::string resolved = ResolvePath(path);
  CheckFault("remove", resolved);
  if (unlink(resolved.c_str()) < 0) ThrowErrno(errno, resolved);
}

void RemoveOwnFile(std::string_view path) {
  std::string exact = ExactPath(path);
  CheckFault("remove", exact);
  if (unlink(exact.c_str()) < 0) ThrowErrno(errno, exact);
}

bool WritableByOthers(std::string_view dir) {
  struct stat st;
  std::string path = dir.empty() ? std::string(".") : std::string(dir);
  if (stat(path.c_str(), &st) < 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

std::string ReadFileBytes(std::string_view path) {
  File f(path, OpenMode::kRead);
  std::string bytes;
  uint8_t chunk[8192];
  for (;;) {
    size_t n = f.Read(chunk);
    if (n == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk), n);
  }
  f.Close();
  return bytes;
}

int InjectedFault(std::string_view op, std::string_view path) {
  return Fault(op, path);
}

void SetFaultHook(FaultHook hook) {
  Hook() = std::move(hook);
}

}  // namespace vl
