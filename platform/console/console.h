// The local console: screen model, terminal view and keyboard together.
#pragma once

#include <memory>
#include <string>

#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/terminal_view.h"

namespace vl {

class Console {
 public:
  virtual ~Console() = default;
  Screen& screen() { return screen_; }
  // The pending key, or "" when none: one byte, or "\0" and a scan code.
  virtual std::string PollKey() = 0;
  // Draws the screen model on the real terminal (nothing when headless).
  virtual void Present() {}
  // Descriptor to wait on for keys (-1: none).
  virtual int InputFd() const { return -1; }
  // Seconds until a half-received key resolves by itself (a lone ESC), so a
  // wait can end then; large when nothing is pending.
  virtual double KeyWait() const { return 1e9; }
  // Puts the terminal back as found; idempotent.
  virtual void Restore() {}
  // Whether stdin or stdout is a terminal at all.
  virtual bool HasTerminal() const { return true; }
  // Whether stdin or stdout is the very device open on `fd`.
  virtual bool OnDeviceOf(int /*fd*/) const { return false; }
  // Gives the terminal up: nothing is read from it or drawn on it from now
  // on; Restore still puts its settings back.
  virtual void Release() {}

 protected:
  Screen screen_;
};

// stdin/stdout. Raw mode and the view only when they are a terminal.
class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  std::string PollKey() override;
  void Present() override;
  int InputFd() const override;
  double KeyWait() const override;
  void Restore() override;
  bool HasTerminal() const override;
  bool OnDeviceOf(int fd) const override;
  void Release() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl
