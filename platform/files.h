// Files as the door uses them: no locks but writers' (LockExclusive), bare names case-blind in the
// current directory, '\' and '/' both separating path parts. Every failure
// throws a Failure with its number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vl {

// '\' -> '/', and each part that does not exist as typed is looked up
// case-blind in its directory (first.ans serves FIRST.ANS). A path with a
// drive letter goes through the settings' drive table (MapDrivePath). A NUL
// in the path is failure 64: the system would cut the name there.
std::string ResolvePath(std::string_view path);

enum class OpenMode {
  kRead,             // must exist
  kReadWrite,        // must exist
  kReadWriteCreate,  // created empty if missing, never truncated
  kCreate,           // created or truncated, write only
  kAppend,           // created if missing, writes go to the end
  // The door's own scratch file, by its exact name (never case-blind):
  // whatever stands there, a link or a file, is removed without following
  // it, and the file is made afresh, exclusively, never through a link.
  kCreateOwn,
};

// Every File is a regular file: it is opened without waiting (a FIFO waits
// for a writer, a device for its carrier, and closing a device may drop its
// line), and anything else in its place is failure 75.
class File {
 public:
  File(std::string_view path, OpenMode mode);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;

  int64_t Size();
  // Reads exactly out.size() bytes at `offset`; short is failure 62.
  void ReadAt(int64_t offset, std::span<uint8_t> out);
  // Reads up to out.size() bytes from the current position; 0 at the end.
  size_t Read(std::span<uint8_t> out);
  // One positioned write of the whole buffer.
  void WriteAt(int64_t offset, std::span<const uint8_t> data);
  // One write at the end.
  void Append(std::span<const uint8_t> data);
  // Cuts the file back to `length` bytes.
  void Truncate(int64_t length);
  // An exclusive advisory lock (flock) held until Close, for writers that
  // must not cross; `wait` runs between tries and may throw.
  void LockExclusive(const std::function<void()>& wait);
  void Close();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// open(2) with O_NONBLOCK added, so that no FIFO or device holds it. A file
// under another process's lease (an NFS delegation, a Samba oplock, an
// F_SETLEASE) answers EWOULDBLOCK until its holder lets go, or until the
// kernel breaks the lease itself (/proc/sys/fs/lease-break-time, 45 s by
// default): meanwhile it is tried again every kLeaseRetryMs, `wait` running
// between tries (it may throw). A pending end signal throws EndRequested
// there, and when a signal cuts a wait inside the kernel short. Returns the
// descriptor, or -1 with errno set.
inline constexpr int kLeaseRetryMs = 10;
int OpenNoWait(const std::string& path, int flags, mode_t mode = 0666,
               const std::function<void()>& wait = {});

// True when the file can be opened for reading; never prompts. It waits out
// a lease as OpenNoWait does (an end signal there throws EndRequested), so a
// list under one is never taken for a missing list.
bool FileExists(std::string_view path);
// Removes a file; a failure throws.
void RemoveFile(std::string_view path);
// Creates `path` empty when it is missing, as the DOS open of a file to read
// did; a failure to do so goes unnoticed. True when this call made it.
bool CreateIfMissing(std::string_view path);
// Removes exactly `path` (no case-blind lookup; a link itself, never what it
// names): the end of a kCreateOwn file.
void RemoveOwnFile(std::string_view path);
// True when users other than the owner may add or replace entries in `dir`
// (group or other write, without the sticky bit that keeps their hands off
// the owner's files).
bool WritableByOthers(std::string_view dir);
// Whole file (for small files); failure throws.
std::string ReadFileBytes(std::string_view path);

// Test seam: when set, called before each operation with its name ("open",
// "read", "write", "remove") and the path as resolved on disk; a nonzero
// errno it returns makes the operation fail with that errno. Lists read side
// by side call it from their own threads at once, so it must not change
// what another call reads.
using FaultHook = std::function<int(std::string_view op, std::string_view path)>;
void SetFaultHook(FaultHook hook);
// The errno the hook injects for `op` on `path`, 0 when none: for readers
// of files beside File.
int InjectedFault(std::string_view op, std::string_view path);

}  // namespace vl
