#include "tests/support/tmux.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace vl::test {

std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool HaveTmux() {
  int st = 0;
  Shell("command -v tmux >/dev/null 2>&1", &st);
  return st == 0;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

Tmux::Tmux(const std::string& command, const std::string& cwd, int cols, int rows) {
  // A socket in a directory of its own, never a name in the shared
  // /tmp/tmux-UID: a name made of a pid comes again once the pid does, and
  // reaches whatever server a killed test left there.
  char dir[] = "/tmp/vltmux-XXXXXX";
  if (mkdtemp(dir) != nullptr) dir_ = dir;
  socket_ = dir_ + "/s";
  tmux_ = "tmux -S " + Quote(socket_) + " -f /dev/null";
  std::string inner = "cd " + Quote(cwd) + " && " + command + "; echo \"[exit $?]\"; sleep 600";
  Shell(tmux_ + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        " -e TERM=xterm-256color " + Quote("sh -c " + Quote(inner)) + " 2>&1");
  Shell(tmux_ + " set-option -g status off >/dev/null 2>&1");
}

Tmux::~Tmux() {
  Shell(tmux_ + " kill-server >/dev/null 2>&1");
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

void Tmux::Keys(const std::string& keys, bool literal) {
  Shell(tmux_ + " send-keys -t 0 " + (literal ? "-l " : "") + Quote(keys));
}

std::string Tmux::Text() {
  return Shell(tmux_ + " capture-pane -p -t 0");
}

std::string Tmux::JoinedText() {
  std::istringstream in(Shell(tmux_ + " capture-pane -p -J -t 0"));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

std::vector<std::string> Tmux::Rows() {
  std::vector<std::string> rows;
  std::istringstream in(Text());
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

std::string Tmux::Escaped() {
  return Shell(tmux_ + " capture-pane -p -e -t 0");
}

bool Tmux::WaitFor(const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Guarded(seconds));
  while (std::chrono::steady_clock::now() < end) {
    if (Text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int Tmux::WaitExit(double seconds) {
  if (!WaitFor("[exit ", seconds)) return -1;
  std::string t = Text();
  size_t at = t.find("[exit ");
  return std::atoi(t.c_str() + at + 6);
}

}  // namespace vl::test
