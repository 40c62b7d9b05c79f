// Text to the caller and the local screen at once, in named pens, and the
// few edits the stages share: the session's terminal (door/session/
// terminal.h) does the writing.
#pragma once

#include <string_view>

#include "door/session/session.h"
#include "door/session/terminal.h"

namespace vl {

inline void SendLine(Session& s, std::string_view text, Pen pen = pen::kUnchanged) {
  s.terminal().SendLine(text, pen);
}
inline void SendText(Session& s, std::string_view text, Pen pen = pen::kUnchanged) {
  s.terminal().SendText(text, pen);
}
// The pen for what follows, with no text (an ANSI session only).
inline void UsePen(Session& s, Pen pen) {
  s.terminal().UsePen(pen);
}
// `n` lines holding one blank each.
inline void BlankLines(Session& s, int n) {
  s.terminal().BlankLines(n);
}
// Rubs out the `n` columns before the cursor and leaves it where they began.
inline void EraseBack(Session& s, int n) {
  s.terminal().EraseBack(n);
}
inline void ClearScreens(Session& s) {
  s.terminal().ClearScreens();
}

}  // namespace vl
