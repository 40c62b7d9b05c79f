// pty_probe: runs a program on a pseudo-terminal and measures what a person
// at that terminal would notice. Results are key=value lines on stdout.
//
//   pty_probe session DOOR HOSTDIR DOORDIR SECONDS CPU_SECONDS
//       local door left at the opening question: CPU used, status line redraws
//   pty_probe startup RUNS DIR MARKER -- PROGRAM ARGS...
//       spawn to MARKER on screen (MARKER "-": to the end of output), median
//   pty_probe screen DOOR HOSTDIR DOORDIR DIGITS RUNS
//       local door through screening: ENTER to the next screen (median),
//       peak memory (highest)
//   pty_probe echo DOOR HOSTDIR DOORDIR KEYS
//       remote door, COM1 bound to a pty we hold: keystroke to echo latency
//   pty_probe run RUNS DIR -- PROGRAM ARGS...
//       whole process, output to /dev/null: median wall time, peak memory
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds since local midnight on the wall clock.
double WallTimeOfDay() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(ts.tv_nsec) * 1e-9;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "pty_probe: %s\n", why.c_str());
  std::exit(1);
}

// Just enough of a terminal to find text the program has drawn: cursor
// moves, clears, printable ASCII; other glyphs are kept as '#'.
class Grid {
 public:
  Grid() { Clear(); }
  void Feed(const std::string& bytes) {
    for (char ch : bytes) Byte(static_cast<unsigned char>(ch));
  }
  bool Has(const std::string& text) const {
    for (const std::string& row : rows_)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  // Columns `from`..`from+len-1` of row `r`, 1-based.
  std::string Text(int r, int from, int len) const {
    return rows_[static_cast<size_t>(r - 1)].substr(static_cast<size_t>(from - 1),
                                                    static_cast<size_t>(len));
  }

 private:
  enum class State { kText, kEsc, kCsi, kUtf8 };

  void Clear() { rows_.assign(kRows, std::string(kCols, ' ')); }

  void Put(char c) {
    if (col_ > kCols) {
      col_ = 1;
      LineFeed();
    }
    rows_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] = c;
    ++col_;
  }

  void LineFeed() {
    if (row_ < kRows) {
      ++row_;
      return;
    }
    rows_.erase(rows_.begin());
    rows_.emplace_back(kCols, ' ');
  }

  int Param(size_t i, int missing) const {
    return i < params_.size() && params_[i] > 0 ? params_[i] : missing;
  }

  void Csi(char final) {
    switch (final) {
      case 'H':
      case 'f':
        row_ = std::clamp(Param(0, 1), 1, kRows);
        col_ = std::clamp(Param(1, 1), 1, kCols);
        break;
      case 'J':
        if (Param(0, 0) == 2) Clear();
        break;
      case 'K':
        for (int c = col_; c <= kCols; ++c)
          rows_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(c - 1)] = ' ';
        break;
      case 'C':
        col_ = std::min(col_ + Param(0, 1), kCols);
        break;
      default:
        break;  // colours and modes do not matter here
    }
  }

  void Byte(unsigned char b) {
    switch (state_) {
      case State::kEsc:
        if (b == '[') {
          state_ = State::kCsi;
          params_.assign(1, 0);
        } else {
          state_ = State::kText;
        }
        return;
      case State::kCsi:
        if (b >= '0' && b <= '9') {
          params_.back() = std::min(params_.back() * 10 + (b - '0'), 9999);
        } else if (b == ';') {
          params_.push_back(0);
        } else if (b >= 0x40 && b <= 0x7E) {
          Csi(static_cast<char>(b));
          state_ = State::kText;
        }
        return;
      case State::kUtf8:
        if ((b & 0xC0) == 0x80 && --utf8Left_ > 0) return;
        state_ = State::kText;
        if ((b & 0xC0) == 0x80) return;
        break;  // a broken sequence: take the byte as text
      case State::kText:
        break;
    }
    if (b == 0x1B) {
      state_ = State::kEsc;
    } else if (b == '\r') {
      col_ = 1;
    } else if (b == '\n') {
      LineFeed();
    } else if (b == '\b') {
      col_ = std::max(col_ - 1, 1);
    } else if (b >= 0xC0) {
      Put('#');
      utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      state_ = State::kUtf8;
    } else if (b >= 0x20 && b < 0x7F) {
      Put(static_cast<char>(b));
    }
  }

  std::vector<std::string> rows_;
  int row_ = 1;
  int col_ = 1;
  State state_ = State::kText;
  std::vector<int> params_;
  int utf8Left_ = 0;
};

struct Pty {
  int master = -1;
  std::string slave;
};

Pty OpenPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0)
    Die(std::string("no pseudo-terminal: ") + std::strerror(errno));
  p.slave = ptsname(p.master);
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  ioctl(p.master, TIOCSWINSZ, &ws);
  return p;
}

// A program whose controlling terminal (and stdin/stdout/stderr) is a fresh
// pseudo-terminal of 80x25; everything it draws is collected and timed.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir) {
    pty_ = OpenPty();
    start_ = Now();
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    if (pid_ == 0) {
      setsid();
      int fd = open(pty_.slave.c_str(), O_RDWR);
      if (fd < 0) _exit(126);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    Stop();
    close(pty_.master);
  }

  pid_t pid() const { return pid_; }
  double start() const { return start_; }
  const Grid& grid() const { return grid_; }
  bool eof() const { return eof_; }

  // Reads what is there, waiting at most `seconds`; returns the bytes read.
  std::string Pump(double seconds, int extraFd = -1, std::string* extra = nullptr) {
    std::string got;
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int n = poll(p, extraFd >= 0 ? 2 : 1, static_cast<int>(std::ceil(seconds * 1000)));
    if (n <= 0) return got;
    char buf[65536];
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = read(pty_.master, buf, sizeof buf);
      if (r > 0) {
        got.assign(buf, static_cast<size_t>(r));
        grid_.Feed(got);
      } else {
        eof_ = true;  // EIO once the last holder of the slave has gone
      }
    }
    if (extra && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = read(extraFd, buf, sizeof buf);
      if (r > 0) extra->append(buf, static_cast<size_t>(r));
    }
    return got;
  }

  // Waits until `text` is on the screen; the time it appeared, or -1.
  double WaitFor(const std::string& text, double seconds) {
    double end = Now() + seconds;
    while (!grid_.Has(text)) {
      if (eof_ || Now() > end) return -1;
      Pump(std::max(end - Now(), 0.0));
    }
    return Now();
  }

  void Type(const std::string& keys) {
    if (write(pty_.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      Die("could not type into the terminal");
  }

  // SIGTERM ends the door as a hang-up would; SIGKILL if it lingers.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    double end = Now() + 5;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      Pump(0.02);
    }
    pid_ = -1;
  }

  // Reads to the end of output and reaps the program.
  void Drain(double seconds) {
    double end = Now() + seconds;
    while (!eof_ && Now() < end) Pump(end - Now());
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
  }

 private:
  Pty pty_;
  pid_t pid_ = -1;
  double start_ = 0;
  Grid grid_;
  bool eof_ = false;
};

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) Die("cannot read /proc/<pid>/stat");
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Fields 3.. after the name; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time on a CPU in seconds from the scheduler, to the nanosecond.
double SchedSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (!(f >> ns)) return -1;
  return ns * 1e-9;
}

long PeakRssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

void Print(const char* key, double value) {
  std::printf("%s=%.6g\n", key, value);
}

constexpr char kQuestion[] = "continue?";

int Session(const std::string& door, const std::string& host, const std::string& dir,
            double seconds, double cpuSeconds) {
  Child c({door, host}, dir);
  double shown = c.WaitFor(kQuestion, 10);
  if (shown < 0) Die("the opening question never appeared");
  Print("startup_ms", (shown - c.start()) * 1000);

  double cpu0 = CpuSeconds(c.pid()), sched0 = SchedSeconds(c.pid()), t0 = Now();
  double cpuDone = -1;
  auto cpuNow = [&] {
    double t = Now() - t0;
    double cpu = CpuSeconds(c.pid()) - cpu0;
    double sched = SchedSeconds(c.pid()) - sched0;
    Print("cpu_window_s", t);
    Print("cpu_ms", cpu * 1000);
    Print("cpu_pct", 100 * cpu / t);
    if (sched0 >= 0) Print("sched_cpu_pct", 100 * sched / t);
    cpuDone = t;
  };
  struct Redraw {
    double at;
    int shown;  // seconds since midnight the status line says
    double wall;
  };
  std::vector<Redraw> redraws;
  std::string last = c.grid().Text(25, 61, 8);
  cpuSeconds = std::min(cpuSeconds, seconds);
  for (;;) {
    if (cpuDone < 0 && Now() >= t0 + cpuSeconds) cpuNow();
    if (Now() >= t0 + seconds) break;
    double until = cpuDone < 0 ? t0 + cpuSeconds : t0 + seconds;
    std::string got = c.Pump(std::max(until - Now(), 0.001));
    if (c.eof()) Die("the door ended during the session");
    if (got.empty()) continue;
    std::string now = c.grid().Text(25, 61, 8);
    if (now == last) continue;
    last = now;
    int h = 0, m = 0, s = 0;
    if (std::sscanf(now.c_str(), "%2d:%2d:%2d", &h, &m, &s) != 3) continue;
    redraws.push_back({Now(), h * 3600 + m * 60 + s, WallTimeOfDay()});
  }
  // Regularity: each redraw against a one-second grid anchored at the first.
  // Phase: how long after the wall clock's second began the line showed it.
  double worst = 0, lagMin = 1e9, lagMax = -1e9;
  int missed = 0;
  long prevStep = 0;
  bool clockOk = !redraws.empty();
  for (const Redraw& r : redraws) {
    double since = r.at - redraws[0].at;
    long step = std::lround(since);
    worst = std::max(worst, std::fabs(since - static_cast<double>(step)));
    if (step - prevStep > 1) missed += static_cast<int>(step - prevStep - 1);
    prevStep = step;
    double lag = r.wall - r.shown;
    if (lag > 43200) lag -= 86400;
    if (lag < -43200) lag += 86400;
    lagMin = std::min(lagMin, lag);
    lagMax = std::max(lagMax, lag);
    if (lag < -0.05 || lag > 1.05) clockOk = false;
  }
  Print("session_s", seconds);
  Print("redraws", static_cast<double>(redraws.size()));
  Print("redraw_worst_ms", worst * 1000);
  Print("redraw_missed", missed);
  Print("redraw_lag_min_ms", lagMin * 1000);
  Print("redraw_lag_max_ms", lagMax * 1000);
  Print("redraw_clock_ok", clockOk ? 1 : 0);
  return 0;
}

int Startup(int runs, const std::string& dir, const std::string& marker,
            const std::vector<std::string>& argv) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Child c(argv, dir);
    double at;
    if (marker == "-") {
      c.Drain(10);
      at = Now();
    } else {
      at = c.WaitFor(marker, 10);
      if (at < 0) Die("'" + marker + "' never appeared");
    }
    times.push_back(at - c.start());
  }
  Print("startup_median_ms", Percentile(times, 0.5) * 1000);
  Print("startup_min_ms", Percentile(times, 0) * 1000);
  return 0;
}

// One door run through screening: ENTER to the next screen, and the peak
// memory once it is drawn.
struct Screening {
  double ms;
  long rssKb;
  std::string outcome;
};

Screening ScreenOnce(const std::string& door, const std::string& host, const std::string& dir,
                     const std::string& digits) {
  Child c({door, host}, dir);
  if (c.WaitFor(kQuestion, 10) < 0) Die("the opening question never appeared");
  c.Type("y");
  if (c.WaitFor("PHONE-SCREEN", 10) < 0) Die("the phone screen never appeared");
  c.Type(digits);
  std::string shown = digits.substr(3, 3) + "-" + digits.substr(6);
  if (c.WaitFor(shown, 10) < 0) Die("the typed number never appeared");
  double enter = Now();
  c.Type("\r");
  const char* outcomes[] = {"PASS-SCREEN", "BADNUM-SCREEN", "DUPE-SCREEN", "LONG-SCREEN"};
  double end = Now() + 60;
  const char* outcome = nullptr;
  while (!outcome && Now() < end && !c.eof()) {
    c.Pump(end - Now());
    for (const char* o : outcomes)
      if (c.grid().Has(o)) outcome = o;
  }
  if (!outcome) Die("screening never finished");
  return {(Now() - enter) * 1000, PeakRssKb(c.pid()), outcome};
}

int Screen(const std::string& door, const std::string& host, const std::string& dir,
           const std::string& digits, int runs) {
  std::vector<double> ms;
  long rss = 0;
  std::string outcome;
  for (int i = 0; i < runs; ++i) {
    Screening r = ScreenOnce(door, host, dir, digits);
    ms.push_back(r.ms);
    rss = std::max(rss, r.rssKb);
    outcome = r.outcome;
  }
  Print("screen_ms", Percentile(ms, 0.5));
  Print("peak_rss_kb", static_cast<double>(rss));
  std::printf("outcome=%s\n", outcome.c_str());
  return 0;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// Waits for `text` among the far end's bytes from `from` on; -1 on time-out.
double ReadUntil(Child& console, int far, std::string& got, size_t from, const std::string& text,
                 double seconds) {
  double end = Now() + seconds;
  while (got.find(text, from) == std::string::npos) {
    if (Now() > end) return -1;
    console.Pump(std::max(end - Now(), 0.0), far, &got);
  }
  return Now();
}

int Echo(const std::string& door, const std::string& host, const std::string& dir, int keys) {
  Pty far = OpenPty();
  // The far end's pty is bound over COM1 in a private mount namespace, and
  // the bind is checked before the door may open the device.
  std::string pts = Quote(far.slave);
  std::string script = "mount --bind " + pts + " /dev/ttyS0 && [ \"$(stat -L -c %t:%T " + pts +
                       ")\" = \"$(stat -L -c %t:%T /dev/ttyS0)\" ] || { echo BIND-FAILED; " +
                       "sleep 1; exit 97; }; exec " + Quote(door) + " " + Quote(host);
  Child c({"unshare", "-m", "sh", "-c", script}, dir);
  std::string got;
  if (ReadUntil(c, far.master, got, 0, "] ", 10) < 0) {
    if (c.grid().Has("BIND-FAILED")) Die("the bind over /dev/ttyS0 did not take effect");
    Die("the caller never saw the opening question");
  }
  auto send = [&](const std::string& k) {
    if (write(far.master, k.data(), k.size()) != static_cast<ssize_t>(k.size()))
      Die("could not type on the line");
  };
  send("y");
  if (ReadUntil(c, far.master, got, 0, "(", 10) < 0) Die("no phone field");
  std::vector<double> lat;
  for (int i = 0; i < keys; ++i) {
    // Digit, then backspace: each digit comes back as bright white and the
    // digit, each backspace as the erase of one column.
    std::string key, echo;
    if (i % 2 == 0) {
      key = std::string(1, static_cast<char>('0' + (i / 2) % 10));
      echo = "\x1b[1;37m" + key;
    } else {
      key = "\b";
      echo = "\b \b";
    }
    size_t from = got.size();
    double sent = Now();
    send(key);
    double back = ReadUntil(c, far.master, got, from, echo, 5);
    if (back < 0) Die("no echo for key " + std::to_string(i));
    lat.push_back(back - sent);
  }
  close(far.master);  // the caller hangs up: the door ends by itself
  c.Drain(5);
  Print("echo_keys", keys);
  Print("echo_median_us", Percentile(lat, 0.5) * 1e6);
  Print("echo_p99_us", Percentile(lat, 0.99) * 1e6);
  Print("echo_max_us", Percentile(lat, 1.0) * 1e6);
  return 0;
}

// fork to exit, as wait4 reports it, with the child's own peak memory.
int Run(int runs, const std::string& dir, const std::vector<std::string>& argv) {
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
      dup2(null, 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) Die("wait4 failed");
    times.push_back(Now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) >= 126) Die("could not run " + argv[0]);
    rss = std::max(rss, ru.ru_maxrss);
  }
  Print("run_median_ms", Percentile(times, 0.5) * 1000);
  Print("run_min_ms", Percentile(times, 0) * 1000);
  Print("run_max_rss_kb", static_cast<double>(rss));
  return 0;
}

void Usage() {
  Die("usage: pty_probe session DOOR HOST DIR SECONDS CPU_SECONDS | startup RUNS DIR MARKER -- "
      "PROGRAM... | screen DOOR HOST DIR DIGITS RUNS | echo DOOR HOST DIR KEYS | run RUNS DIR -- "
      "PROGRAM...");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) Usage();
  std::signal(SIGPIPE, SIG_IGN);
  if (a[0] == "session" && a.size() == 6)
    return Session(a[1], a[2], a[3], std::stod(a[4]), std::stod(a[5]));
  if (a[0] == "startup" && a.size() >= 6 && a[4] == "--")
    return Startup(std::stoi(a[1]), a[2], a[3], std::vector<std::string>(a.begin() + 5, a.end()));
  if (a[0] == "screen" && a.size() == 6) return Screen(a[1], a[2], a[3], a[4], std::stoi(a[5]));
  if (a[0] == "echo" && a.size() == 5) return Echo(a[1], a[2], a[3], std::stoi(a[4]));
  if (a[0] == "run" && a.size() >= 5 && a[3] == "--")
    return Run(std::stoi(a[1]), a[2], std::vector<std::string>(a.begin() + 4, a.end()));
  Usage();
}
