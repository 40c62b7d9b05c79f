// Text to the caller and the local screen at once.
#pragma once

#include <string_view>

#include "door/session/session.h"

namespace vl {

// ANSI foreground 30-37 (0 leaves the colour alone) and bright 0/1.
void SendLine(Session& s, std::string_view text, int fg, int bright);
void SendText(Session& s, std::string_view text, int fg, int bright);
void ClearScreens(Session& s);
// Local colour number of an ANSI foreground and bright flag (34/1 -> 9).
int LocalColorOf(int fg, int bright);

}  // namespace vl
