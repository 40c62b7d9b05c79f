// ANSI.SYS as a resumable byte-fed interpreter writing onto a Screen. Used
// for the local display of display files and as the model of a caller's
// ANSI terminal in tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/screen.h"

namespace vl {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}
  void Feed(std::string_view bytes);
  void Feed(uint8_t byte);

 private:
  void Print(uint8_t byte);
  void Run(uint8_t final);
  enum class State { kText, kEscape, kCsi };
  static constexpr int kMaxParams = 16;
  Screen& screen_;
  State state_ = State::kText;
  std::array<int, kMaxParams> params_{};
  int count_ = 0;  // parameters seen, the one being built included
  bool savedSet_ = false;
  int savedRow_ = 1;
  int savedCol_ = 1;
};

// What DOS TYPE adds in front of the driver: output ends at the first ^Z (so
// a SAUCE record stays hidden), and TAB becomes blanks to the next multiple of
// 8 of DOS's own column count, which knows nothing of escape sequences.
class TypeWriter {
 public:
  explicit TypeWriter(Screen& screen) : ansi_(screen) {}
  // Returns false once ^Z has been seen; later bytes are ignored.
  bool Feed(std::string_view bytes);

 private:
  AnsiInterpreter ansi_;
  int dosColumn_ = 0;
  bool ended_ = false;
};

}  // namespace vl
