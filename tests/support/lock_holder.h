// Port-lock fixtures: the text a UUCP lock holds for a PID, a process of
// the test that is not its ancestor, to hold one, and util-linux's flock(1)
// holding a device as picocom does.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vl::test {

// The PID as ten ASCII digits, right-aligned, and a line end.
inline std::string LockText(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

// A sleeping child (a live holder), or with `exitAtOnce` a zombie, which
// holds nothing; `name` gives it another name than `sleep`.
class Child {
 public:
  explicit Child(bool exitAtOnce = false, std::string name = "sleep") : name_(std::move(name)) {
    pid_ = fork();
    if (pid_ == 0) {
      if (exitAtOnce) _exit(0);
      if (name_ != "sleep") {
        prctl(PR_SET_NAME, name_.c_str());
        for (;;) pause();
      }
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (exitAtOnce) {
      // Exited but not reaped.
      siginfo_t info{};
      waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } else {
      // Until it has become `sleep`, /proc shows the test's own name.
      for (int i = 0; i < 500 && Comm() != name_; ++i) usleep(2000);
    }
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  // Gone and reaped: its lock is stale from here on.
  void Kill() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  std::string Comm() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  }
  std::string name_;
  int pid_ = -1;
  bool reaped_ = false;
};

// True when /proc/locks shows a flock(2) of `pid`.
inline bool HoldsFlock(int pid) {
  std::ifstream in("/proc/locks");
  std::string line;
  const std::string mark = " " + std::to_string(pid) + " ";
  while (std::getline(in, line))
    if (line.find("FLOCK") != std::string::npos && line.find("->") == std::string::npos &&
        line.find(mark) != std::string::npos)
      return true;
  return false;
}

// True when /proc/locks shows a flock(2) on the file of inode `inode`,
// whoever holds it: the name may lead to another file by now.
inline bool FlockOn(ino_t inode) {
  if (inode == 0) return false;
  std::ifstream in("/proc/locks");
  std::string line;
  const std::string mark = ":" + std::to_string(inode) + " ";
  while (std::getline(in, line))
    if (line.find("FLOCK") != std::string::npos && line.find("->") == std::string::npos &&
        line.find(mark) != std::string::npos)
      return true;
  return false;
}

// The exit code of `flock -n PATH true`: 0 when the flock could be had.
inline int TryFlock(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("flock", "flock", "-n", path.c_str(), "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `flock -o PATH sleep 30`: util-linux's flock(1) holding an exclusive
// flock on `path` until it is ended; pid() is flock's own, the lock's
// holder (its child closes its copy of the descriptor before the exec).
class FlockHolder {
 public:
  explicit FlockHolder(const std::string& path) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execlp("flock", "flock", "-o", path.c_str(), "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    for (int i = 0; i < 1000 && !HoldsFlock(pid_); ++i) usleep(2000);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) inode_ = st.st_ino;
  }
  ~FlockHolder() {
    if (pid_ <= 0) return;
    // Its sleep is in its group and goes with it.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // flock's child may still hold a copy of the locked descriptor (killed
    // before it closed it for the exec) and exit later on a busy machine:
    // the lock is gone only once nobody holds it on the file it was taken on.
    for (int i = 0; i < 2500 && FlockOn(inode_); ++i) usleep(2000);
  }
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;
  int pid() const { return pid_; }
  bool holding() const { return HoldsFlock(pid_); }

 private:
  ino_t inode_ = 0;
  int pid_ = -1;
};

}  // namespace vl::test
