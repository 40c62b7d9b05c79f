#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace probe {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallTimeOfDay() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Die(const std::string& why) {
  std::fprintf(stderr, "pty_probe: %s\n", why.c_str());
  std::exit(1);
}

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

Child::Child(const std::vector<std::string>& argv, const std::string& dir) {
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

Child::~Child() {
  Stop();
  close(pty_.master);
}

std::string Child::Pump(double seconds, int extraFd, std::string* extra) {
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

double Child::WaitFor(const std::string& text, double seconds) {
  double end = Now() + seconds;
  while (!grid_.Has(text)) {
    if (eof_ || Now() > end) return -1;
    Pump(std::max(end - Now(), 0.0));
  }
  return Now();
}

void Child::Type(const std::string& keys) {
  if (write(pty_.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    Die("could not type into the terminal");
}

void Child::Stop() {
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

void Child::Drain(double seconds) {
  double end = Now() + seconds;
  while (!eof_ && Now() < end) Pump(end - Now());
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
}

}  // namespace probe
