// Port-lock fixtures: the text a UUCP lock holds for a PID, and a process
// of the test that is not its ancestor, to hold one.
#pragma once

#include <signal.h>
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
// holds nothing.
class Child {
 public:
  explicit Child(bool exitAtOnce = false) {
    pid_ = fork();
    if (pid_ == 0) {
      if (exitAtOnce) _exit(0);
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (exitAtOnce) {
      // Exited but not reaped.
      siginfo_t info{};
      waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } else {
      // Until it has become `sleep`, /proc shows the test's own name.
      for (int i = 0; i < 500 && Comm() != "sleep"; ++i) usleep(2000);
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
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vl::test
