// The sysop's display files: NAME.ANS or NAME.TXT by AnsiMode.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session/session.h"

namespace vl {

// What DOS's TYPE keeps from one file to the next: the ANSI driver's own
// colour and wrap mode, apart from the door's.
struct TypeState {
  uint8_t attr = 0x07;
  bool wrap = true;
};

// The session's TYPE state, made on first use.
TypeState& TypeStateOf(Session& s);

void ShowFile(Session& s, std::string_view baseName);

}  // namespace vl
