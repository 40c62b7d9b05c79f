#include "platform/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"

extern char** environ;

namespace vl {

namespace {

constexpr size_t kOutputCap = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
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

[[noreturn]] void ThrowSpawn(int err) {
  if (err == EAGAIN || err == ENOMEM) throw Failure(failure::kOutOfMemory);
  ThrowErrno(err);
}

// The door catches the end signals; the program it starts gets the ordinary
// dispositions and an open signal mask.
void ResetSignals(posix_spawnattr_t* attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv) {
  RunResult result;
  if (argv.empty() || argv[0].empty()) return result;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) < 0) ThrowSpawn(errno);
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  Actions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
  Attributes attr;
  ResetSignals(attr.get());

  pid_t pid = 0;
  int err = posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  writeEnd.Reset();
  if (err == ENOENT || err == EACCES || err == ENOEXEC || err == ENOTDIR) return result;
  if (err != 0) ThrowSpawn(err);
  result.started = true;

  // Read to the end so a talkative program never blocks on a full pipe.
  char chunk[4096];
  for (;;) {
    ssize_t n = read(readEnd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t room = kOutputCap - result.output.size();
    result.output.append(chunk, std::min(room, static_cast<size_t>(n)));
  }
  result.status = WaitFor(pid);
  return result;
}

}  // namespace vl
