// Modem lines for a pseudo-terminal, preloaded into the program that holds
// its slave (ser2net, pyserial's server). A pseudo-terminal answers the
// modem-line ioctls with an error; this library answers them instead, for
// slave devices only:
// - TIOCMGET reads DCD, CTS, DSR and RI from the first four bytes of the file
//   VL_MODEM_LINES names (a little-endian TIOCM_* mask the test writes), and
//   adds DTR and RTS as last set;
// - TIOCMSET, TIOCMBIS and TIOCMBIC set DTR and RTS, and each change is one
//   line "<CLOCK_MONOTONIC seconds> DTR=<0|1> RTS=<0|1>" appended to the
//   file's name with ".out" after it.
// Without VL_MODEM_LINES every call goes straight to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn RealIoctl() {
  static IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

// UNIX 98 pseudo-terminal slaves: majors 136 to 143.
bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned major = ::major(st.st_rdev);
  return major >= 136 && major <= 143;
}

const char* StateFile() {
  const char* path = std::getenv("VL_MODEM_LINES");
  return path && *path ? path : nullptr;
}

constexpr int kInputs = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG;
constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;

// A device's lines are raised when it is opened, as the serial drivers do.
int outputs = kOutputs;

int Inputs(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char b[4] = {};
  ssize_t n = pread(fd, b, sizeof b, 0);
  close(fd);
  if (n != 4) return 0;
  int mask = b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
  return mask & kInputs;
}

void Record(const char* path) {
  char name[4096];
  if (std::snprintf(name, sizeof name, "%s.out", path) >= static_cast<int>(sizeof name)) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[96];
  int len = std::snprintf(line, sizeof line, "%lld.%09ld DTR=%d RTS=%d\n",
                          static_cast<long long>(ts.tv_sec), ts.tv_nsec,
                          (outputs & TIOCM_DTR) ? 1 : 0, (outputs & TIOCM_RTS) ? 1 : 0);
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, static_cast<size_t>(len));
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const char* path = StateFile();
  bool lines =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (!path || !lines || !IsPtySlave(fd)) return RealIoctl()(fd, request, arg);
  int* bits = static_cast<int*>(arg);
  if (request == TIOCMGET) {
    *bits = Inputs(path) | outputs;
    return 0;
  }
  int was = outputs;
  if (request == TIOCMSET) outputs = *bits & kOutputs;
  if (request == TIOCMBIS) outputs |= *bits & kOutputs;
  if (request == TIOCMBIC) outputs &= ~(*bits & kOutputs);
  if (outputs != was) Record(path);
  return 0;
}
