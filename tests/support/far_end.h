// The far end of a pseudo-terminal: the master side, which a test reads and
// types on while the program under test holds the slave as its modem line
// or its terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/hang_guard.h"

namespace vl::test {

class FarEnd {
 public:
  FarEnd() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Kept clear of 0-2, which a test may close and later point elsewhere.
    if (master_ >= 0 && master_ <= STDERR_FILENO) {
      int moved = fcntl(master_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(master_);
      master_ = moved;
    }
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~FarEnd() { HangUp(); }
  FarEnd(const FarEnd&) = delete;
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int fd() const { return master_; }

  bool Send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `text` has arrived at or after offset `from`, or `seconds`
  // (never less than the hang guard) are up. A side not yet (or no longer)
  // open is waited out.
  bool ReadUntil(const std::string& text, double seconds = kHangGuard, size_t from = 0) {
    auto end = Deadline(Guarded(seconds));
    while (got.find(text, from) == std::string::npos) {
      Read r = ReadSome(end);
      if (r == Read::kTimeUp) return false;
      if (r == Read::kHungUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Reads on until the door's side is closed (EOF, EIO or POLLHUP); call it
  // once the door has ended. Bounded as ReadUntil is.
  bool WaitHangUp(double seconds = kHangGuard) {
    auto end = Deadline(Guarded(seconds));
    for (;;) {
      Read r = ReadSome(end);
      if (r == Read::kHungUp) return true;
      if (r == Read::kTimeUp) return false;
    }
  }
  // Takes in one read's worth; false when nothing came within `seconds` or
  // the other side is closed.
  bool ReadMore(double seconds) { return ReadSome(Deadline(seconds)) == Read::kData && !idle_; }
  // Takes in whatever arrives within `seconds`.
  void Drain(double seconds) {
    auto end = Deadline(seconds);
    for (Read r = Read::kData; r != Read::kTimeUp; r = ReadSome(end)) {
      if (r == Read::kHungUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string got;

 private:
  enum class Read { kData, kTimeUp, kHungUp };
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
  }
  Read ReadSome(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Read::kTimeUp;
    pollfd p{master_, POLLIN, 0};
    idle_ = poll(&p, 1, static_cast<int>(left.count())) <= 0;
    if (idle_) return Read::kData;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      return Read::kData;
    }
    if (n == 0 || errno == EIO || (p.revents & POLLHUP)) return Read::kHungUp;
    return Read::kData;
  }
  int master_ = -1;
  bool idle_ = false;  // the last poll saw nothing
  std::string slave_;
};

}  // namespace vl::test
