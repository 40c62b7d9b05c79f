// Runs a piece of a test in a child process and hands back what it said, so
// that one that would wait for ever fails the test (after Eventually's time)
// instead of holding it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/eventually.h"

namespace vl::test {

// What `run` returned in the child; nullopt when it was still running at
// the guard's end (it is then killed), or died without saying.
inline std::optional<std::string> InGuardedChild(const std::function<std::string()>& run) {
  int said[2];
  if (pipe(said) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(said[0]);
    std::string text;
    try {
      text = run();
    } catch (...) {
      text = "(an exception)";
    }
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(said[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(said[1]);
  std::string text;
  int status = 0;
  bool ended = Eventually([&] {
    char buf[4096];
    // What is there so far, so that a long answer never fills the pipe.
    for (;;) {
      pollfd p{said[0], POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = read(said[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return waitpid(pid, &status, WNOHANG) == pid;
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(said[0]);
    return std::nullopt;
  }
  char buf[4096];
  for (ssize_t n; (n = read(said[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(said[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace vl::test
