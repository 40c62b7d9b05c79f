#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iterator>

#include "platform/console/console.h"
#include "platform/secrets.h"

namespace vl {

namespace {

volatile sig_atomic_t gResized = 0;
void OnResize(int) {
  gResized = 1;
}

// Signals that would otherwise end the program with the terminal left raw.
// Only those still at their default are taken over, so a caller's own
// handlers (both programs end cleanly on their end signals) stay in charge.
constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL,  SIGABRT};

// What a signal handler needs, as plain data: one console owns the terminal.
bool gRaw = false;
bool gReleased = false;
termios gSaved{};
TerminalConsole* gLive = nullptr;

void OnFatal(int sig) {
  if (gRaw) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  // A terminal given up may be the caller's line: not a byte more on it.
  if (!gReleased) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// std::exit skips the destructors of main's locals.
void RestoreAtExit() {
  if (gLive) gLive->Restore();
}

// The character device behind `fd`, 0 when it is none.
dev_t DeviceOf(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return st.st_rdev;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every key reaches the door: Ctrl-C, Ctrl-S, Ctrl-Z and CR arrive as bytes.
// Output processing stays on so that stray messages still start at column 1.
termios RawMode(termios t) {
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  t.c_cc[VMIN] = 0;  // reads return at once, with what there is
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

struct TerminalConsole::Impl {
  bool tty = false;
  bool raw = false;
  bool inputValid = false;
  bool inputOpen = false;
  bool restored = false;
  bool released = false;
  int quietFd = -1;
  termios saved{};
  struct sigaction oldWinch {};
  bool winchSet = false;
  struct sigaction oldFatal[std::size(kFatalSignals)] = {};
  bool fatalSet[std::size(kFatalSignals)] = {};
  KeyDecoder decoder;
  std::deque<std::string> ready;
  TerminalView view{STDOUT_FILENO};

  void Read(double now);
  void CloseInput();
};

void TerminalConsole::Impl::Read(double now) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    CloseInput();
    return;
  }
  char buf[256];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder.Feed(static_cast<uint8_t>(buf[i]), now);
    // The keys of a password were here.
    explicit_bzero(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // Piped keys that have run out are not a failure: the keyboard is
    // simply quiet from now on.
    CloseInput();
  }
}

void TerminalConsole::Impl::CloseInput() {
  inputOpen = false;
  // A descriptor at end of file is always "readable", which would turn every
  // wait on it into a busy loop. A pipe nobody writes keeps waits waiting.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  if (dup2(fds[0], STDIN_FILENO) >= 0) {
    quietFd = fds[1];
    inputValid = true;
  } else {
    close(fds[1]);
  }
  close(fds[0]);
}

TerminalConsole::TerminalConsole() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.inputValid = fcntl(STDIN_FILENO, F_GETFD) != -1;
  m.inputOpen = m.inputValid;
  m.tty = isatty(STDIN_FILENO) == 1;
  if (m.tty && tcgetattr(STDIN_FILENO, &m.saved) == 0) {
    termios raw = RawMode(m.saved);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      m.raw = true;
      gSaved = m.saved;
      gRaw = true;
    }
  }

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnResize;
  // No SA_RESTART: a resize wakes a wait so the redraw comes at once.
  m.winchSet = sigaction(SIGWINCH, &sa, &m.oldWinch) == 0;

  sa.sa_handler = OnFatal;
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction old {};
    if (sigaction(kFatalSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    m.fatalSet[i] = sigaction(kFatalSignals[i], &sa, &m.oldFatal[i]) == 0;
  }

  static bool atExitSet = false;
  if (!atExitSet) atExitSet = std::atexit(RestoreAtExit) == 0;
  gLive = this;
}

TerminalConsole::~TerminalConsole() {
  Restore();
  if (impl_->quietFd >= 0) close(impl_->quietFd);
  if (gLive == this) gLive = nullptr;
}

std::string TerminalConsole::PollKey() {
  Impl& m = *impl_;
  if (m.released) return "";
  if (m.ready.empty() && !m.restored) {
    double now = Now();
    if (m.inputOpen) m.Read(now);
    for (std::string k = m.decoder.Next(now); !k.empty(); k = m.decoder.Next(now)) {
      m.ready.push_back(std::move(k));
    }
  }
  if (m.ready.empty()) return "";
  std::string key = std::move(m.ready.front());
  Wipe(m.ready.front());
  m.ready.pop_front();
  return key;
}

void TerminalConsole::Present() {
  if (impl_->released) return;
  if (gResized) {
    gResized = 0;
    impl_->view.Invalidate();
  }
  impl_->view.Present(screen_);
}

int TerminalConsole::InputFd() const {
  return impl_->inputValid && !impl_->released ? STDIN_FILENO : -1;
}

double TerminalConsole::KeyWait() const {
  if (!impl_->ready.empty()) return 0;
  double deadline = impl_->decoder.Deadline();
  if (deadline < 0) return 1e9;
  return std::max(0.0, deadline - Now());
}

void TerminalConsole::Restore() {
  Impl& m = *impl_;
  if (m.restored) return;
  m.restored = true;
  if (!m.released) m.view.Restore();
  if (m.raw) {
    // TCSADRAIN: the last frame reaches the terminal before echo returns.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &m.saved);
    gRaw = false;
  }
  if (m.winchSet) sigaction(SIGWINCH, &m.oldWinch, nullptr);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (m.fatalSet[i]) sigaction(kFatalSignals[i], &m.oldFatal[i], nullptr);
  }
}

bool TerminalConsole::HasTerminal() const {
  return isatty(STDIN_FILENO) == 1 || isatty(STDOUT_FILENO) == 1;
}

bool TerminalConsole::OnDeviceOf(int fd) const {
  dev_t line = DeviceOf(fd);
  return line != 0 && (DeviceOf(STDIN_FILENO) == line || DeviceOf(STDOUT_FILENO) == line);
}

void TerminalConsole::Release() {
  impl_->released = true;
  gReleased = true;
}

}  // namespace vl
