// The probes: each runs the door (or a program) as a person would meet it
// and prints its figures as key=value lines.
#include "probes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "proc_stats.h"
#include "ser2net.h"

namespace probe {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// Waits for `text` among the far end's bytes from `from` on; -1 on time-out.
double ReadUntil(Child& console, int far, std::string& got, size_t from, const std::string& text,
                 double seconds) {
  double end = Now() + seconds;
  // Only the new bytes (and the tail a match may start in) are searched, so
  // a megabytes-long display file costs no more than its reading.
  while (got.find(text, from) == std::string::npos) {
    if (Now() > end) return -1;
    from = std::max(from, got.size() >= text.size() ? got.size() - text.size() + 1 : 0);
    console.Pump(std::max(end - Now(), 0.0), far, &got);
  }
  return Now();
}

// Keystroke to echo on the far end `far`: digits and backspaces in turn,
// each timed from our write to the arrival of its whole echo.
std::vector<double> EchoLatencies(Child& c, int far, std::string& got, int keys,
                                  const std::function<std::string(const std::string&)>& echoOf) {
  std::vector<double> lat;
  for (int i = 0; i < keys; ++i) {
    std::string key = i % 2 == 0 ? std::string(1, static_cast<char>('0' + (i / 2) % 10)) : "\b";
    std::string echo = echoOf(key);
    size_t from = got.size();
    double sent = Now();
    if (write(far, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
      Die("could not type on the line");
    double back = ReadUntil(c, far, got, from, echo, 5);
    if (back < 0) Die("no echo for key " + std::to_string(i));
    lat.push_back(back - sent);
  }
  return lat;
}

void PrintEcho(const std::vector<double>& lat) {
  Print("echo_keys", static_cast<double>(lat.size()));
  Print("echo_median_us", Percentile(lat, 0.5) * 1e6);
  Print("echo_p99_us", Percentile(lat, 0.99) * 1e6);
  Print("echo_max_us", Percentile(lat, 1.0) * 1e6);
}

// The door started with the far end's pty bound over COM1 in a private
// mount namespace, the bind checked before the door may open the device.
std::vector<std::string> RemoteDoor(const Pty& far, const std::string& door,
                                    const std::string& host) {
  std::string pts = Quote(far.slave);
  std::string script = "mount --bind " + pts + " /dev/ttyS0 && [ \"$(stat -L -c %t:%T " + pts +
                       ")\" = \"$(stat -L -c %t:%T /dev/ttyS0)\" ] || { echo BIND-FAILED; " +
                       "sleep 1; exit 97; }; exec " + Quote(door) + " " + Quote(host);
  return {"unshare", "-m", "sh", "-c", script};
}

}  // namespace

int Echo(const std::string& door, const std::string& host, const std::string& dir, int keys) {
  Pty far = OpenPty();
  Child c(RemoteDoor(far, door, host), dir);
  std::string got;
  if (ReadUntil(c, far.master, got, 0, "] ", 10) < 0) {
    if (c.grid().Has("BIND-FAILED")) Die("the bind over /dev/ttyS0 did not take effect");
    Die("the caller never saw the opening question");
  }
  if (write(far.master, "y", 1) != 1) Die("could not type on the line");
  if (ReadUntil(c, far.master, got, 0, "(", 10) < 0) Die("no phone field");
  // Each digit comes back as bright white and the digit, each backspace as
  // the erase of one column.
  PrintEcho(EchoLatencies(c, far.master, got, keys, [](const std::string& k) {
    return k == "\b" ? std::string("\b \b") : "\x1b[1;37m" + k;
  }));
  close(far.master);  // the caller hangs up: the door ends by itself
  c.Drain(5);
  return 0;
}

int EchoCat(const std::string& dir, int keys) {
  Pty far = OpenPty();
  std::string pts = Quote(far.slave);
  Child c({"sh", "-c", "stty raw -echo <" + pts + " && exec cat <" + pts + " >" + pts}, dir);
  // The line is raw once a byte comes back as it went.
  std::string got;
  double end = Now() + 10;
  while (got.find('!') == std::string::npos) {
    if (Now() > end) Die("cat never echoed");
    if (write(far.master, "!", 1) != 1) Die("could not type on the line");
    c.Pump(0.05, far.master, &got);
  }
  c.Pump(0.05, far.master, &got);
  PrintEcho(EchoLatencies(c, far.master, got, keys, [](const std::string& k) { return k; }));
  close(far.master);
  return 0;
}

// COM1 is named by VOUCHLINE_COM1, but a door that ignored the name would
// open the machine's own /dev/ttyS0: in a mount namespace of this process
// alone, a decoy pty is bound over every /dev/ttyS* first, checked, and
// held open. Done once, before the timed runs, so nothing stands between
// the spawn and the door.
void BindDecoyPorts() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  static Pty decoy = OpenPty();
  struct stat pts {};
  if (stat(decoy.slave.c_str(), &pts) != 0) Die("no pseudo-terminal for the decoy");
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    Die("no private mount namespace for the decoy over /dev/ttyS* (needs root)");
  for (int n = 0; n < 64; ++n) {
    const std::string dev = "/dev/ttyS" + std::to_string(n);
    struct stat st {};
    if (lstat(dev.c_str(), &st) != 0) continue;
    if (mount(decoy.slave.c_str(), dev.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        stat(dev.c_str(), &st) != 0 || st.st_rdev != pts.st_rdev)
      Die("the decoy over " + dev + " did not take effect");
  }
}

int Remote(const std::string& door, const std::string& host, const std::string& dir, int runs) {
  BindDecoyPorts();
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    Pty far = OpenPty();
    // COM1 named by the door's own setting: no mount, no shell before it.
    setenv("VOUCHLINE_COM1", far.slave.c_str(), 1);
    Child c({door, host}, dir);
    unsetenv("VOUCHLINE_COM1");
    std::string got;
    double at = ReadUntil(c, far.master, got, 0, "continue?", 30);
    if (at < 0) Die("the caller never saw the opening question");
    times.push_back(at - c.start());
    rss = std::max(rss, PeakRssKb(c.pid()));
    close(far.master);
  }
  Print("remote_median_ms", Percentile(times, 0.5) * 1000);
  Print("peak_rss_kb", static_cast<double>(rss));
  return 0;
}

int EchoSer2net(const std::string& door, const std::string& host, const std::string& dir, int keys,
                const std::string& preload) {
  BindDecoyPorts();
  Pty far = OpenPty();
  Ser2net server(far, preload, 9600);
  setenv("VOUCHLINE_COM1", server.url().c_str(), 1);
  Child c({door, host}, dir);
  unsetenv("VOUCHLINE_COM1");
  std::string got;
  if (ReadUntil(c, far.master, got, 0, "] ", 15) < 0)
    Die("the caller never saw the opening question through ser2net");
  if (write(far.master, "y", 1) != 1) Die("could not type on the line");
  if (ReadUntil(c, far.master, got, 0, "(", 10) < 0) Die("no phone field");
  PrintEcho(EchoLatencies(c, far.master, got, keys, [](const std::string& k) {
    return k == "\b" ? std::string("\b \b") : "\x1b[1;37m" + k;
  }));
  return 0;
}

int EchoSer2netPlain(const std::string& dir, int keys, const std::string& preload) {
  Pty far = OpenPty();
  Ser2net server(far, preload, 9600);
  Child c({"/proc/self/exe", "telnet-echo", std::to_string(server.port())}, dir);
  // The line is through once a byte comes back as it went.
  std::string got;
  double end = Now() + 10;
  while (got.find('!') == std::string::npos) {
    if (Now() > end) Die("the plain client never echoed");
    if (write(far.master, "!", 1) != 1) Die("could not type on the line");
    c.Pump(0.05, far.master, &got);
  }
  c.Pump(0.05, far.master, &got);
  PrintEcho(EchoLatencies(c, far.master, got, keys, [](const std::string& k) { return k; }));
  return 0;
}

int CatPty(int runs, const std::string& dir, const std::string& file) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Pty far = OpenPty();
    int slave = open(far.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Die("could not open " + far.slave);
    // The door's console is polled beside its far end; cat's stays quiet.
    Pty console = OpenPty();
    int consoleSlave = open(console.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (consoleSlave < 0) Die("could not open " + console.slave);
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
    // To the end of output (EIO once cat, the last holder of the slave, has
    // gone), read as the door's far end is read by ReadUntil and Child::Pump:
    // a poll beside a console, each piece kept and its new bytes searched for
    // the question. A bare read loop made the peer's reading about a third
    // cheaper than the door's at a megabyte.
    std::string got;
    char buf[65536];
    for (;;) {
      pollfd p[2] = {{console.master, POLLIN, 0}, {far.master, POLLIN, 0}};
      if (poll(p, 2, 30000) <= 0) Die("cat never ended");
      if (!(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = read(far.master, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const size_t from = got.size() >= 8 ? got.size() - 8 : 0;
      got.append(buf, static_cast<size_t>(r));
      if (got.find("continue?", from) != std::string::npos) Die("the file holds the question");
    }
    times.push_back(Now() - start);
    int status = 0;
    waitpid(pid, &status, 0);
    close(far.master);
    close(consoleSlave);
    close(console.master);
  }
  Print("cat_median_ms", Percentile(times, 0.5) * 1000);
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

}  // namespace probe
