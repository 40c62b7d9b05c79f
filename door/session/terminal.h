// What the caller sees, in one object: the pens, the state DOS's TYPE keeps
// from one display file to the next, and the two sinks everything is
// written to, the caller's line and the local screen. As libvterm's state
// forwards to its callbacks struct, the terminal forwards to its sinks; the
// session gives them (each write a step boundary) and holds the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "door/session/call.h"
#include "platform/console/screen.h"

namespace vl {

// A colour as the caller's ANSI terminal takes it: foreground 30-37 (0
// leaves the colour alone) and bright 0/1. The local screen shows its PC
// colour.
struct Pen {
  int fg = 0;
  int bright = 0;
};

namespace pen {
inline constexpr Pen kUnchanged{0, 0};
inline constexpr Pen kRed{31, 0};
inline constexpr Pen kBrightRed{31, 1};
inline constexpr Pen kGreen{32, 0};
inline constexpr Pen kBrightGreen{32, 1};
inline constexpr Pen kYellow{33, 0};
inline constexpr Pen kBrightBlue{34, 1};
inline constexpr Pen kMagenta{35, 0};
inline constexpr Pen kBrightMagenta{35, 1};
inline constexpr Pen kBrightCyan{36, 1};
inline constexpr Pen kWhite{37, 0};
inline constexpr Pen kBrightWhite{37, 1};
}  // namespace pen

// Local colour number of a pen (bright blue -> 9); a pen that leaves the
// colour alone gives white.
int LocalColorOf(Pen pen);

// What DOS's TYPE keeps from one file to the next: the ANSI driver's own
// colour and wrap mode, apart from the door's.
struct TypeState {
  uint8_t attr = 0x07;
  bool wrap = true;
};

// Where the terminal's writes go.
class TerminalSinks {
 public:
  virtual ~TerminalSinks() = default;
  // The caller's line: one PortSendText; with `spare`, work done a slice at
  // a time while the line is full.
  virtual void Send(std::string_view text) = 0;
  virtual void Send(std::string_view text, std::function<bool()> spare) = 0;
  // The local screen.
  virtual void LocalWrite(std::string_view text) = 0;
  virtual void LocalLine(std::string_view text) = 0;
  virtual void LocalColor(int fg, int bg) = 0;
  virtual void LocalClear() = 0;
  // An edit plain writes cannot make (cursor moves, glyphs, a whole TYPE).
  virtual void LocalEdit(const std::function<void(Screen&)>& edit) = 0;
};

class Terminal {
 public:
  // `call` says whether the caller takes ANSI.
  Terminal(TerminalSinks& sinks, const Call& call) : sinks_(sinks), call_(call) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // To both: the text on the local screen in the pen's colour (ANSI only),
  // then to the caller with the pen's escape (ANSI only); an empty text
  // still sends one blank.
  void SendLine(std::string_view text, Pen pen = pen::kUnchanged);
  void SendText(std::string_view text, Pen pen = pen::kUnchanged);
  // The pen for what follows, with no text (an ANSI session only).
  void UsePen(Pen pen);
  // `n` lines holding one blank each.
  void BlankLines(int n);
  // Rubs out the `n` columns before the cursor and leaves it where they began.
  void EraseBack(int n);
  void ClearScreens();

  // The line alone: the modem's commands, a display file's bytes.
  void Send(std::string_view text) { sinks_.Send(text); }
  void Send(std::string_view text, std::function<bool()> spare) {
    sinks_.Send(text, std::move(spare));
  }
  // The local screen alone: what only the sysop sees.
  void LocalWrite(std::string_view text) { sinks_.LocalWrite(text); }
  void LocalLine(std::string_view text = {}) { sinks_.LocalLine(text); }
  void LocalColor(int fg, int bg = 0) { sinks_.LocalColor(fg, bg); }
  void LocalClear() { sinks_.LocalClear(); }
  void LocalEdit(const std::function<void(Screen&)>& edit) { sinks_.LocalEdit(edit); }

  TypeState& typeState() { return type_; }

 private:
  void Piece(std::string_view text, Pen pen, bool endLine);
  TerminalSinks& sinks_;
  const Call& call_;
  TypeState type_;
};

}  // namespace vl
