// Modem lines for a pseudo-terminal, preloaded into the real door by its
// tests, or into a serial server (ser2net) serving the pseudo-terminal: the
// modem-line ioctls a pseudo-terminal refuses are answered as a modem set to
// AT&C1&D2 would. VL_MODEM_LINES names a directory whose file "dcd" holds
// the carrier ('1' up, anything else down: the test raises it as the callee
// answering), "cts" and "dsr" the other inputs (up while missing), and
// "dtr" the level last set; a DTR drop clears "dcd", as the modem hangs up.
// Each change of DTR or RTS is a line "<CLOCK_MONOTONIC seconds> DTR=<0|1>
// RTS=<0|1>" appended to "lines.log", so a test can time them. Without the
// variable, or on a device with lines of its own, nothing changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn real = nullptr;

int Real(int fd, unsigned long request, void* arg) {
  if (!real) real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, request, arg);
}

bool ModemRequest(unsigned long request) {
  return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

// Nothing of the C++ library: the door carries its own inside it.
struct Path {
  char text[4096];
  Path(const char* dir, const char* name) { snprintf(text, sizeof text, "%s/%s", dir, name); }
};

bool ReadFlag(const Path& path, char missing = '0') {
  int fd = open(path.text, O_RDONLY | O_CLOEXEC);
  char c = missing;
  if (fd >= 0) {
    if (read(fd, &c, 1) != 1) c = '0';
    close(fd);
  }
  return c == '1';
}

// Whole or not at all: the test reads it while the door writes.
void WriteFlag(const Path& path, bool on) {
  char part[sizeof path.text + 8];
  snprintf(part, sizeof part, "%s.part", path.text);
  int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool written = write(fd, on ? "1" : "0", 1) == 1;
  close(fd);
  if (written) rename(part, path.text);
}

// One whole line per write, O_APPEND: another process of the test may log too.
void Log(const Path& path, int lines) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[96];
  int n =
      snprintf(line, sizeof line, "%lld.%09ld DTR=%d RTS=%d\n", static_cast<long long>(ts.tv_sec),
               ts.tv_nsec, (lines & TIOCM_DTR) ? 1 : 0, (lines & TIOCM_RTS) ? 1 : 0);
  int fd = open(path.text, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) != n) {
    // A test that cannot time a change fails on its own.
  }
  close(fd);
}

int lines = TIOCM_DTR | TIOCM_RTS;

int Emulate(const char* dir, unsigned long request, int* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  const int was = lines;
  constexpr int kSettable = TIOCM_DTR | TIOCM_RTS;
  switch (request) {
    case TIOCMGET:
      *arg = lines | (ReadFlag(Path(dir, "dsr"), '1') ? TIOCM_DSR : 0) |
             (ReadFlag(Path(dir, "cts"), '1') ? TIOCM_CTS : 0) |
             (ReadFlag(Path(dir, "dcd")) ? TIOCM_CAR : 0);
      return 0;
    case TIOCMBIS:
      lines |= *arg & kSettable;
      break;
    case TIOCMBIC:
      lines &= ~(*arg & kSettable);
      break;
    default:
      lines = *arg & kSettable;
      break;
  }
  if (was != lines) Log(Path(dir, "lines.log"), lines);
  if ((was ^ lines) & TIOCM_DTR) {
    WriteFlag(Path(dir, "dtr"), lines & TIOCM_DTR);
    if (!(lines & TIOCM_DTR)) WriteFlag(Path(dir, "dcd"), false);
  }
  return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int result = Real(fd, request, arg);
  if (result == 0 || !ModemRequest(request)) return result;
  const int err = errno;
  const char* dir = getenv("VL_MODEM_LINES");
  if (!dir || !*dir || (err != ENOTTY && err != EINVAL) || !isatty(fd)) {
    errno = err;
    return result;
  }
  return Emulate(dir, request, static_cast<int*>(arg));
}
