// A file of the door directory that the doors of every node share: read
// under a shared flock, written under an exclusive one. It is the door's
// own, so it is opened by its exact name and never through a link: a
// symbolic link in its place is not followed, a file with a second name (a
// hard link) is not written, and anything but a regular file is refused.
// Every failure throws a Failure with its number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream_read.h"

namespace vl {

class SharedFile {
 public:
  enum class Access {
    kRead,   // shared lock; a missing file is no failure (found() false)
    kWrite,  // exclusive lock; a missing file is created with `createMode`
  };

  // `wait` runs between tries for the lock and may throw; false gives up,
  // and locked() is then false (the file is open, unlocked).
  SharedFile(std::string_view name, Access access, const std::function<bool()>& wait,
             mode_t createMode = 0640);
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  bool found() const { return fd_ >= 0; }
  bool locked() const { return locked_; }
  // True when this open made the file.
  bool created() const { return created_; }
  const std::string& path() const { return path_; }

  int64_t Size();
  // The whole file, `tick` between pieces.
  std::vector<uint8_t> ReadAll(const Tick& tick);
  // One positioned write of the whole buffer.
  void WriteAt(int64_t offset, std::span<const uint8_t> data);
  // Written whole at `offset` (the end as the caller knows it), or the file
  // is cut back to `offset` before the failure is thrown.
  void AppendAt(int64_t offset, std::span<const uint8_t> data);
  void Truncate(int64_t length);
  // Closes the file, letting go of the lock.
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
  bool locked_ = false;
  bool created_ = false;
};

}  // namespace vl
