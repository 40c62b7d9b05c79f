// The pty harness: a program whose controlling terminal is a fresh
// pseudo-terminal of 80x25, its output collected on a Grid and timed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "grid.h"

namespace probe {

// CLOCK_MONOTONIC in seconds.
double Now();
// Seconds since local midnight on the wall clock.
double WallTimeOfDay();
[[noreturn]] void Die(const std::string& why);

struct Pty {
  int master = -1;
  std::string slave;
};
// A pseudo-terminal of 80x25; dies when there is none.
Pty OpenPty();

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir);
  ~Child();
  Child(const Child&) = delete;

  pid_t pid() const { return pid_; }
  double start() const { return start_; }
  const Grid& grid() const { return grid_; }
  bool eof() const { return eof_; }
  // The terminal's own end, for a reader that keeps no screen.
  int master() const { return pty_.master; }

  // Reads what is there, waiting at most `seconds`; returns the bytes read.
  // With `extraFd`, what it has to read goes to `extra`.
  std::string Pump(double seconds, int extraFd = -1, std::string* extra = nullptr);
  // Waits until `text` is on the screen; the time it appeared, or -1.
  double WaitFor(const std::string& text, double seconds);
  void Type(const std::string& keys);
  // SIGTERM ends the door as a hang-up would; SIGKILL if it lingers.
  void Stop();
  // Reads to the end of output and reaps the program.
  void Drain(double seconds);

 private:
  Pty pty_;
  pid_t pid_ = -1;
  double start_ = 0;
  Grid grid_;
  bool eof_ = false;
};

}  // namespace probe
