// Text to the caller and the local screen at once, in named pens, and the
// few edits the stages share.
#pragma once

#include <string_view>

#include "door/session/session.h"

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

void SendLine(Session& s, std::string_view text, Pen pen = pen::kUnchanged);
void SendText(Session& s, std::string_view text, Pen pen = pen::kUnchanged);
// The pen for what follows, with no text (an ANSI session only).
void UsePen(Session& s, Pen pen);
// `n` lines holding one blank each.
void BlankLines(Session& s, int n);
// Rubs out the `n` columns before the cursor and leaves it where they began.
void EraseBack(Session& s, int n);
void ClearScreens(Session& s);
// Local colour number of a pen (bright blue -> 9); a pen that leaves the
// colour alone gives white.
int LocalColorOf(Pen pen);

}  // namespace vl
