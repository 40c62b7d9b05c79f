#include "platform/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/failure.h"
#include "platform/log.h"
#include "platform/retry.h"

extern char** environ;

namespace vl {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

class Actions {
 public:
  Actions() { posix_spawn_file_actions_init(&a_); }
  ~Actions() { posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&a_); }
  ~Attributes() { posix_spawnattr_destroy(&a_); }
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

// The program's name and the errno go with the failure, for the sysop log.
[[noreturn]] void ThrowSpawn(int err, const std::string& program) {
  if (err == EAGAIN || err == ENOMEM) throw Failure(failure::kOutOfMemory, program, err);
  ThrowErrno(err, program);
}

// The door catches the end signals; the program it starts gets the ordinary
// dispositions, an open signal mask and a process group of its own.
void SetUpSpawn(posix_spawnattr_t* attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setsigmask(attr, &none);
  // So that a limit ends whatever it started as well.
  posix_spawnattr_setpgroup(attr, 0);
  posix_spawnattr_setflags(attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The exit status once the program has ended, or nullopt while it runs;
// `signal` the signal that ended it, if one did.
std::optional<int> Ended(pid_t pid, int* signal) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid && WIFSIGNALED(status)) *signal = WTERMSIG(status);
    if (r == pid) return ExitStatus(status);
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return -1;  // not ours to wait for any more
  }
}

// Reads what is there without waiting; false once the write ends are all
// closed (or the pipe fails).
bool Drain(int fd, std::string* keep) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      if (keep) {
        size_t room = kRunOutputCap - keep->size();
        keep->append(chunk, std::min(room, static_cast<size_t>(n)));
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Closes every descriptor from 3 up but those in `keep`.
void CloseAllBut(std::initializer_list<int> keep) {
  std::vector<int> open(keep);
  std::sort(open.begin(), open.end());
  unsigned from = 3;
  for (int fd : open) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
}

double SystemNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The limit of one run: SIGTERM to the program's process group once it is
// past, SIGKILL `killGrace` seconds later.
class Limit {
 public:
  Limit(pid_t pid, double limit, double killGrace, double start)
      : pid_(pid), limit_(limit), grace_(killGrace), start_(start) {}
  // Ends the program when its time has come; true once it has been told to.
  bool Keep(double now) {
    if (limit_ <= 0) return false;
    if (termAt_ < 0 && now - start_ >= limit_) {
      kill(-pid_, SIGTERM);
      termAt_ = now;
    } else if (termAt_ >= 0 && !killed_ && now - termAt_ >= grace_) {
      kill(-pid_, SIGKILL);
      killed_ = true;
    }
    return termAt_ >= 0;
  }
  // Seconds until Keep has something to do; negative: never.
  double Next(double now) const {
    if (limit_ <= 0 || killed_) return -1;
    double at = termAt_ < 0 ? start_ + limit_ : termAt_ + grace_;
    return std::max(at - now, 0.0);
  }
  // The same limit on another clock, from `now` on it.
  Limit Moved(double from, double now) const {
    Limit l = *this;
    l.start_ += now - from;
    if (l.termAt_ >= 0) l.termAt_ += now - from;
    return l;
  }

 private:
  pid_t pid_;
  double limit_, grace_, start_;
  double termAt_ = -1;
  bool killed_ = false;
};

// The door is ending while the program runs: a grandchild, in a session of
// its own and with nothing of the door's open but `pidfd`, `output`,
// `keepFd` and the log's socket, waits for the program's exit (keeping its
// limit), reading and dropping its output so that a late message cannot
// kill it with SIGPIPE, then runs the hooks and lets go of the lock.
void LeaveRunning(int pidfd, int output, const RunHooks& hooks, Limit limit) {
  pid_t first = fork();
  if (first < 0) return;  // no watcher: the program still runs on
  if (first == 0) {
    if (fork() != 0) _exit(0);
    setsid();
    int null = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      if (null >= 0) dup2(null, fd);
    const int logFd = CurrentLogSink() ? CurrentLogSink()->KeepFd() : -1;
    CloseAllBut({pidfd, output, hooks.keepFd, logFd});
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
    bool reading = true;
    bool stopped = false;
    for (;;) {
      double next = limit.Next(SystemNow());
      int wait = next < 0 ? -1 : static_cast<int>(next * 1000) + 1;
      pollfd fds[2] = {{pidfd, POLLIN, 0}, {reading ? output : -1, POLLIN, 0}};
      if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
      if (fds[0].revents) break;
      if (fds[1].revents && !Drain(output, nullptr)) reading = false;
      stopped = limit.Keep(SystemNow()) || stopped;
    }
    try {
      if (stopped && hooks.afterStop) hooks.afterStop();
      if (hooks.afterExit) hooks.afterExit();
    } catch (...) {
    }
    if (hooks.keepFd >= 0) flock(hooks.keepFd, LOCK_UN);
    _exit(0);
  }
  Retry([&] { return waitpid(first, nullptr, 0); });
}

}  // namespace

namespace {

// The program started from PATH, its stdout and stderr a pipe whose read
// end (not waiting) goes to `output`, stdin `hooks.inputFd` or /dev/null,
// `hooks.keepFd` kept open in it. 0 when there is no such program or it
// cannot be run; any other failure throws.
pid_t Spawn(const std::vector<std::string>& argv, const RunHooks& hooks, Fd& output) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) < 0) ThrowSpawn(errno, argv[0]);
  output.Reset(ends[0]);
  Fd writeEnd(ends[1]);
  fcntl(output.get(), F_SETFL, O_NONBLOCK);

  Actions actions;
  if (hooks.inputFd >= 0)
    posix_spawn_file_actions_adddup2(actions.get(), hooks.inputFd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
  // The same number: the program inherits it (its close-on-exec cleared).
  if (hooks.keepFd > STDERR_FILENO)
    posix_spawn_file_actions_adddup2(actions.get(), hooks.keepFd, hooks.keepFd);
  Attributes attr;
  SetUpSpawn(attr.get());

  pid_t pid = 0;
  int err = posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (err == ENOENT || err == EACCES || err == ENOEXEC || err == ENOTDIR) return 0;
  if (err != 0) ThrowSpawn(err, argv[0]);
  return pid;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunHooks& hooks) {
  RunResult result;
  if (argv.empty() || argv[0].empty()) return result;
  Fd readEnd;
  const pid_t pid = Spawn(argv, hooks, readEnd);
  if (pid == 0) return result;
  result.started = true;
  // Taken now, while the pid is surely the program's.
  Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (hooks.started) hooks.started(pid);

  const std::function<double()> now = hooks.now ? hooks.now : SystemNow;
  Limit limit(pid, hooks.limit, hooks.killGrace, now());
  // Slices of the run: what it prints is read as it comes (a talkative
  // program never blocks on a full pipe), the exit is looked for, the tick
  // is called. The output's end is not waited for: a background child may
  // hold it open for ever.
  bool reading = true;
  for (;;) {
    pollfd fds[2] = {{reading ? readEnd.get() : -1, POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    int n = poll(fds, 2, static_cast<int>(kRunSlice * 1000));
    if (n > 0 && fds[0].revents && !Drain(readEnd.get(), &result.output)) reading = false;
    if (std::optional<int> status = Ended(pid, &result.signal)) {
      result.status = *status;
      if (reading) Drain(readEnd.get(), &result.output);
      return result;
    }
    if (limit.Keep(now())) result.stopped = true;
    if (!hooks.tick) continue;
    try {
      hooks.tick();
    } catch (...) {
      if (pidfd.get() >= 0)
        LeaveRunning(pidfd.get(), readEnd.get(), hooks, limit.Moved(now(), SystemNow()));
      throw;
    }
  }
}

}  // namespace vl
