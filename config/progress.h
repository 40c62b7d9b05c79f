// The turning mark the editor shows while it saves.
#pragma once

#include "platform/console/screen.h"

namespace vl {

inline constexpr int kProgressDone = 100;

// Draws mark `state` (1 "|", 2 "/", 3 "-", 4 "\") at (row, col + 35); a state
// of 5 to 98 first turns back to 1. kProgressDone writes " Completed." from
// (row, col + 34) and leaves the state at 1. Other states draw nothing.
void ShowProgress(Screen& screen, int row, int col, int& state);

}  // namespace vl
