// Keeping the caller's password out of places it could be read later: core
// files, and heap or stack memory the door has finished with.
#pragma once

#include <exception>
#include <string>

namespace vl {

// No core file for this process, and no ptrace attach by other processes of
// the same user. Called first thing in the door.
void DisableCoreDumps();

// Zeroes every byte `text` owns, up to its capacity, in a way the compiler
// may not drop, then empties it. The buffer stays allocated.
void Wipe(std::string& text);

// Wipes a named string on every way out of a scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { Wipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

// Wipes a string that is on its way out as a result only when the scope is
// left by an exception.
class WipeOnThrow {
 public:
  explicit WipeOnThrow(std::string& text) : text_(text), unwinding_(std::uncaught_exceptions()) {}
  ~WipeOnThrow() {
    if (std::uncaught_exceptions() > unwinding_) Wipe(text_);
  }
  WipeOnThrow(const WipeOnThrow&) = delete;
  WipeOnThrow& operator=(const WipeOnThrow&) = delete;

 private:
  std::string& text_;
  int unwinding_;
};

}  // namespace vl
