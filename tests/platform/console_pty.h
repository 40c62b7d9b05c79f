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

namespace vl::test {

class Pty {
 public:
  // `raw`: the slave passes bytes unchanged, so tests see exactly what was
  // written; otherwise it starts cooked, as a login shell leaves it.
  Pty(int rows, int cols, bool raw) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    if (raw) {
      termios t{};
      tcgetattr(slave_, &t);
      cfmakeraw(&t);
      tcsetattr(slave_, TCSANOW, &t);
    }
    // Kept clear of 0-2, which a test may have closed and later points elsewhere.
    master_ = AboveStdio(master_);
    slave_ = AboveStdio(slave_);
    Resize(rows, cols);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  void Type(std::string_view bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  // Reads until `marker` has appeared `times` times since the last read, or
  // nothing more comes for a few seconds.
  std::string ReadUntil(std::string_view marker, int times = 1) {
    std::string got;
    auto seen = [&] {
      int n = 0;
      for (size_t at = got.find(marker); at != std::string::npos; at = got.find(marker, at + 1))
        ++n;
      return n;
    };
    while (seen() < times) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  static int AboveStdio(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    close(fd);
    return moved;
  }
  int master_ = -1;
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
