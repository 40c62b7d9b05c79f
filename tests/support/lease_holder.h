// Another process's write lease on a file, as an NFS delegation or a Samba
// oplock gives: a child takes it (F_SETLEASE) and keeps it until told to let
// go. Anyone else's open starts the lease's break and waits in the kernel
// until the child lets go or the kernel's lease-break-time has passed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace vl::test {

class LeaseHolder {
 public:
  // The shortest lease-break-time the tests can tell an end inside the
  // break from one after it by.
  static constexpr int kLeastBreakSeconds = 15;

  explicit LeaseHolder(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      why_ = path + ": " + std::strerror(errno);
      return;
    }
    inode_ = ":" + std::to_string(st.st_ino);
    int breakSeconds = 0;
    std::ifstream("/proc/sys/fs/lease-break-time") >> breakSeconds;
    if (breakSeconds < kLeastBreakSeconds) {
      why_ = "lease-break-time is " + std::to_string(breakSeconds) + " s here";
      return;
    }
    int told[2], said[2];
    if (pipe2(told, O_CLOEXEC) != 0 || pipe2(said, O_CLOEXEC) != 0) {
      why_ = "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(told[1]);
      close(said[0]);
      // The break's notice is SIGIO, which would end the holder at once.
      signal(SIGIO, SIG_IGN);
      int fd = open(path.c_str(), O_RDONLY);
      int err = fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0 ? errno : 0;
      if (write(said[1], &err, sizeof err) != sizeof err || err != 0) _exit(1);
      char c;
      // Until told, or until the test is gone.
      while (read(told[0], &c, 1) < 0 && errno == EINTR) {
      }
      fcntl(fd, F_SETLEASE, F_UNLCK);
      err = 0;
      _exit(write(said[1], &err, sizeof err) == sizeof err ? 0 : 1);
    }
    close(told[0]);
    close(said[1]);
    tell_ = told[1];
    hear_ = said[0];
    int err = -1;
    if (pid_ < 0 || read(hear_, &err, sizeof err) != sizeof err || err != 0)
      why_ = std::string("no lease: ") + (err > 0 ? std::strerror(err) : "holder failed");
  }
  ~LeaseHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (tell_ >= 0) close(tell_);
    if (hear_ >= 0) close(hear_);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // Empty when the lease is held; else why not, for a skip.
  const std::string& whyNot() const { return why_; }

  // Someone's open has started the break, and it is not over yet.
  bool Breaking() const { return State() == "BREAKING"; }
  // Held and nobody has asked for the file yet.
  bool Active() const { return State() == "ACTIVE"; }

  // The holder lets go; returns once it has.
  void Release() {
    if (tell_ < 0) return;
    close(tell_);
    tell_ = -1;
    int err = -1;
    if (read(hear_, &err, sizeof err) != sizeof err) return;
  }

 private:
  // The lease's state in /proc/locks ("ACTIVE", "BREAKING"), "" when none.
  std::string State() const {
    if (pid_ <= 0) return "";
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
      // "1: LEASE  BREAKING  READ 4711 fe:00:1234 0 EOF"
      std::istringstream words(line);
      std::string number, kind, state, type, pid, where;
      if (!(words >> number >> kind >> state >> type >> pid >> where)) continue;
      if (kind != "LEASE" || pid != std::to_string(pid_)) continue;
      if (where.size() > inode_.size() &&
          where.compare(where.size() - inode_.size(), inode_.size(), inode_) == 0)
        return state;
    }
    return "";
  }

  std::string why_;
  std::string inode_;
  pid_t pid_ = -1;
  int tell_ = -1;
  int hear_ = -1;
};

}  // namespace vl::test
