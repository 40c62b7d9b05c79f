// A far end that takes what comes as fast as the machine can, as a telnet
// bridge or ser2net does: select on the line, 64 KiB reads, nothing drawn.
// A display file's own time is its run less a run with a tiny file, so
// start-up drops out of both the door's figure and cat's.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "probes.h"
#include "proc_stats.h"

namespace probe {

namespace {

constexpr size_t kReadSize = 65536;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? -1 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Reads `far` until `marker` has come (or, with no marker, `bytes` bytes),
// draining `console` unread beside it. The time it came, or -1; `first`
// gets the time the first byte came.
double ReadFast(int far, int console, const std::string& marker, size_t bytes, double seconds,
                double& first) {
  // A match may start in the bytes kept from the read before.
  static char buf[64 + kReadSize];
  static char sink[kReadSize];
  const size_t keep = marker.empty() ? 0 : marker.size() - 1;
  size_t carried = 0, total = 0;
  const double end = Now() + seconds;
  for (;;) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(far, &ready);
    if (console >= 0) FD_SET(console, &ready);
    timeval tv{1, 0};
    int n = select(std::max(far, console) + 1, &ready, nullptr, nullptr, &tv);
    if (n < 0 && errno != EINTR) Die("select failed");
    if (Now() > end) return -1;
    if (n <= 0) continue;
    if (console >= 0 && FD_ISSET(console, &ready) && read(console, sink, sizeof sink) <= 0)
      console = -1;  // EIO once the program has gone
    if (!FD_ISSET(far, &ready)) continue;
    ssize_t got = read(far, buf + carried, kReadSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    if (total == 0) first = Now();
    total += static_cast<size_t>(got);
    if (marker.empty()) {
      if (total >= bytes) return Now();
      continue;
    }
    const size_t len = carried + static_cast<size_t>(got);
    if (memmem(buf, len, marker.data(), marker.size())) return Now();
    carried = std::min(len, keep);
    memmove(buf, buf + len - carried, carried);
  }
}

struct Sent {
  double seconds;
  double span;  // first byte to the end at the far end
  double cpu;   // the sender's time on a CPU so far, -1 when not known
};

void PrintNet(const std::vector<Sent>& big, const std::vector<Sent>& tiny) {
  auto median = [](const std::vector<Sent>& runs, double Sent::*field) {
    std::vector<double> v;
    for (const Sent& r : runs) v.push_back(r.*field);
    return Median(v) * 1000;
  };
  const double bigMs = median(big, &Sent::seconds), tinyMs = median(tiny, &Sent::seconds);
  std::printf("fast_net_ms=%.6g\nfast_big_ms=%.6g\nfast_tiny_ms=%.6g\n", bigMs - tinyMs, bigMs,
              tinyMs);
  // From the first byte at the far end to the last: no start-up at all.
  std::printf("fast_span_ms=%.6g\n", median(big, &Sent::span));
  // The sender's own work for the file, start-up left out the same way.
  if (big[0].cpu >= 0)
    std::printf("fast_cpu_net_ms=%.6g\n", median(big, &Sent::cpu) - median(tiny, &Sent::cpu));
}

Sent DoorOnce(const std::string& door, const std::string& host, const std::string& dir) {
  Pty far = OpenPty();
  setenv("VOUCHLINE_COM1", far.slave.c_str(), 1);
  Child c({door, host}, dir);
  unsetenv("VOUCHLINE_COM1");
  double first = 0;
  double at = ReadFast(far.master, c.master(), "continue?", 0, 30, first);
  if (at < 0) Die("the caller never saw the opening question");
  Sent r{at - c.start(), at - first, SchedSeconds(c.pid())};
  close(far.master);  // the caller hangs up: the door ends by itself
  return r;
}

Sent CatOnce(const std::string& dir, const std::string& file, size_t bytes) {
  Pty far = OpenPty();
  int slave = open(far.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Die("could not open " + far.slave);
  // The door's console is read beside its far end; cat's stays quiet.
  Pty console = OpenPty();
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(slave, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  double first = 0;
  double at = ReadFast(far.master, console.master, "", bytes, 30, first);
  if (at < 0) Die("cat never sent the whole file");
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) Die("wait4 failed");
  close(far.master);
  close(console.master);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return {at - start, at - first, seconds(ru.ru_utime) + seconds(ru.ru_stime)};
}

size_t FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Die("no " + path);
  return static_cast<size_t>(st.st_size);
}

}  // namespace

int FastRemote(const std::string& door, const std::string& host, const std::string& bigDir,
               const std::string& tinyDir, int runs) {
  BindDecoyPorts();
  std::vector<Sent> big, tiny;
  for (int i = 0; i < runs; ++i) {
    // Which goes first alternates, so neither always meets a warm cache.
    for (int k = 0; k < 2; ++k) {
      if ((i + k) % 2 == 0)
        big.push_back(DoorOnce(door, host, bigDir));
      else
        tiny.push_back(DoorOnce(door, host, tinyDir));
    }
  }
  PrintNet(big, tiny);
  return 0;
}

int FastCat(int runs, const std::string& bigDir, const std::string& tinyDir,
            const std::string& file) {
  const size_t bigBytes = FileSize(bigDir + "/" + file);
  const size_t tinyBytes = FileSize(tinyDir + "/" + file);
  std::vector<Sent> big, tiny;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      if ((i + k) % 2 == 0)
        big.push_back(CatOnce(bigDir, file, bigBytes));
      else
        tiny.push_back(CatOnce(tinyDir, file, tinyBytes));
    }
  }
  PrintNet(big, tiny);
  return 0;
}

}  // namespace probe
