// Keys from the caller's modem and the local keyboard.
#pragma once

#include <string>

#include "door/session/session.h"

namespace vl {

// The pending key or "" (never waits); a remote byte wins over a local key
// taken in the same call.
std::string GetKey(Session& s);
// Polls GetKey (idling between empty polls) until a key comes.
std::string WaitKey(Session& s);
// A line ended by ENTER, echoed masked; up to limit + 1 characters.
std::string InputLine(Session& s, int limit);
void PressSpace(Session& s);
bool AskYesNo(Session& s, bool defaultYes);

inline constexpr char kMaskChar = '*';

}  // namespace vl
