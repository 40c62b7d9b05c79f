#include "door/callback/phone_entry.h"

#include <string>

#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace vl {

namespace {

// Columns shown for digit k and the punctuation drawn after it.
int EraseWidth(int k) {
  return k == 3 ? 3 : k == 6 ? 2 : 1;
}

}  // namespace

OneOf<Outcome::kNumberEntered> EnterPhoneNumber(Session& s) {
  ShowFile(s, display::kPhone);
  SendText(s, "                               (", pen::kBrightCyan);
  int state = 0;
  for (;;) {
    std::string key = GetKey(s);
    if (key.empty()) {
      s.Idle();
      continue;
    }
    bool digit = key.size() == 1 && key[0] >= '0' && key[0] <= '9';
    if (digit && state < 10) {
      int k = state + 1;
      SendText(s, key, pen::kBrightWhite);
      s.call().phoneDigits[static_cast<size_t>(k - 1)] = key[0];
      if (k == 3) SendText(s, ") ", pen::kBrightCyan);
      if (k == 6) SendText(s, "-", pen::kBrightCyan);
      state = k;
    } else if (key == "\b" && state > 0) {
      EraseBack(s, EraseWidth(state));
      --state;
    } else if (key == "\r" && state == 10) {
      return Outcome::kNumberEntered;
    }
  }
}

}  // namespace vl
