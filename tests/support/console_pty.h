// A pseudo-terminal for console tests: the test reads what the program drew
// from the master side and types on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/far_end.h"

namespace vl::test {

class Pty {
 public:
  // `raw`: the slave passes bytes unchanged, so tests see exactly what was
  // written; otherwise it starts cooked, as a login shell leaves it.
  Pty(int rows, int cols, bool raw) {
    if (!far_.ok()) return;
    slave_ = open(far_.slave().c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    if (raw) {
      termios t{};
      tcgetattr(slave_, &t);
      cfmakeraw(&t);
      tcsetattr(slave_, TCSANOW, &t);
    }
    // Kept clear of 0-2, which a test may have closed and later points elsewhere.
    slave_ = AboveStdio(slave_);
    Resize(rows, cols);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return far_.ok() && slave_ >= 0; }
  int master() const { return far_.fd(); }
  int slave() const { return slave_; }

  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(far_.fd(), TIOCSWINSZ, &ws);
  }

  void Type(std::string_view bytes) { far_.Send(std::string(bytes)); }

  // Reads until `marker` has appeared `times` times since the last read, or
  // nothing more comes for a few seconds.
  std::string ReadUntil(std::string_view marker, int times = 1) {
    const size_t from = far_.got.size();
    auto seen = [&] {
      int n = 0;
      for (size_t at = far_.got.find(marker, from); at != std::string::npos;
           at = far_.got.find(marker, at + 1))
        ++n;
      return n;
    };
    while (seen() < times && far_.ReadMore(5)) {
    }
    return far_.got.substr(from);
  }

 private:
  static int AboveStdio(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    close(fd);
    return moved;
  }
  FarEnd far_;
  int slave_ = -1;
};

// Points stdin and stdout at other descriptors for one scope. Results are
// kept in variables and checked after the scope, so that a failure message
// never goes into the pseudo-terminal.
class StdioSwap {
 public:
  StdioSwap(int in, int out) {
    std::fflush(stdout);
    in_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    out_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
  }
  ~StdioSwap() {
    std::fflush(stdout);
    Put(in_, STDIN_FILENO);
    Put(out_, STDOUT_FILENO);
  }
  StdioSwap(const StdioSwap&) = delete;
  StdioSwap& operator=(const StdioSwap&) = delete;

 private:
  // A descriptor that was closed before the swap is closed again after it.
  static void Put(int saved, int fd) {
    if (saved < 0) {
      close(fd);
      return;
    }
    dup2(saved, fd);
    close(saved);
  }
  int in_;
  int out_;
};

}  // namespace vl::test
