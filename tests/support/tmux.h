// Drives a real program in a tmux pane of 80x25 on a private tmux server.
#pragma once

#include <string>
#include <vector>

#include "tests/support/binaries.h"
#include "tests/support/hang_guard.h"

namespace vl::test {

// Runs `cmd` via sh -c; captures output of short commands.
std::string Shell(const std::string& cmd, int* status = nullptr);
bool HaveTmux();
// Single-quotes a value for sh.
std::string Quote(const std::string& s);

class Tmux {
 public:
  // Starts `command` (run by sh in `cwd`) in a detached 80x25 session. After
  // the program ends the pane prints "[exit N]" and stays open.
  Tmux(const std::string& command, const std::string& cwd, int cols = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;

  // tmux send-keys; `literal` sends the text as typed (-l).
  void Keys(const std::string& keys, bool literal = true);
  // The pane's text, one string per row (trailing blanks removed).
  std::vector<std::string> Rows();
  std::string Text();
  // The same with each line the pane wrapped joined back into one, and the
  // blanks at the end of each line removed.
  std::string JoinedText();
  // The pane with its colour escapes (capture-pane -e).
  std::string Escaped();
  // Waits until `text` is on screen; false once `seconds`, never less than
  // the hang guard (hang_guard.h), have passed without it.
  bool WaitFor(const std::string& text, double seconds = kHangGuard);
  // Waits for the program's end, as long; returns its exit code, or -1.
  int WaitExit(double seconds = kHangGuard);

 private:
  std::string dir_;
  std::string tmux_;
  std::string socket_;
};

}  // namespace vl::test
