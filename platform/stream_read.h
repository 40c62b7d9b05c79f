// Reading a file that may be a FIFO or a device as well as a regular file,
// without ever blocking: the open does not wait for a writer, and a read
// that finds nothing waits in short slices. `tick` runs before every read
// and after every slice, so the caller's end signals, carrier watch and time
// limit get through whatever the file is; it may throw to end the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

using Tick = std::function<void()>;

class StreamFile {
 public:
  // The longest wait between two ticks while nothing arrives.
  static constexpr int kSliceMs = 100;

  // Looked up case-blind as File does; a failure throws. `tick` runs while
  // the open waits out another process's lease (see OpenNoWait).
  explicit StreamFile(std::string_view path, const Tick& tick = {});
  ~StreamFile();
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Up to out.size() bytes, waiting until some are there; 0 at the end (of a
  // FIFO: once the writers that came have all gone). An empty tick is none.
  size_t Read(std::span<uint8_t> out, const Tick& tick);
  void Close();
  const std::string& path() const { return path_; }
  // A regular file's reads never wait, so what they give may be held back to
  // fill a larger piece.
  bool regular() const { return regular_; }
  // A regular file's size when opened (0 for anything else).
  size_t size() const { return size_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;  // never waits: read straight away
  size_t size_ = 0;
};

// Reads `f` on through one buffer of `chunk` bytes, handing each chunk to
// `feed` until it returns true; returns whether it did. `tick` runs as
// Read runs it.
template <typename Feed>
bool ReadChunks(StreamFile& f, size_t chunk, const Tick& tick, Feed feed) {
  std::vector<uint8_t> buf(chunk);
  for (;;) {
    size_t n = f.Read(buf, tick);
    if (n == 0) return false;
    if (feed(std::string_view(reinterpret_cast<const char*>(buf.data()), n))) return true;
  }
}

}  // namespace vl
