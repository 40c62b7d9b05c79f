/*
 * Draws one step of the save mark; the caller owns and advances the counter, which is changed here
 * only to bring it back to 1.
 */
#include "config/progress.h"

namespace vl {

void ShowProgress(Screen& screen, int row, int col, int& state) {
  static constexpr const char* kMarks[] = {"|", "/", "-", "\\"};
  screen.MoveTo(row, col + 35);
  screen.SetColor(12, 0);
  if (state >= 5 && state <= 98) state = 1;
  if (state >= 1 && state <= 4) {
    screen.WriteLine(kMarks[state - 1]);
  } else if (state == kProgressDone) {
    screen.MoveTo(row, col + 34);
    screen.SetColor(10, 0);
    screen.WriteLine(" Completed.");
    state = 1;
  }
}

}  // namespace vl
