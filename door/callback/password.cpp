#include <string>

#include "common/text.h"
#include "door/callback/stages.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/secrets.h"

namespace vl {

Stage EnterCallbackPassword(Session& s) {
  for (;;) {
    ShowFile(s, "PASS");
    SendText(s, "                                 PW: ", 37, 1);
    s.callbackPassword = InputLine(s, 30);
    SendText(s, " Please type again for verification: ", 37, 0);
    std::string again = InputLine(s, 30);
    WipeOnExit wipeAgain(again);
    // Only a-z fold: CP437 accented letters must match exactly.
    if (EqualIgnoringAZCase(s.callbackPassword, again)) return Stage::kDialBack;
    // Not kept through the wait for the space bar.
    Wipe(s.callbackPassword);
    SendLine(s, " ", 0, 0);
    SendLine(s, " ", 0, 0);
    SendLine(s, "                         PASSWORDS DID NOT MATCH!!", 32, 1);
    SendLine(s, " ", 0, 0);
    SendLine(s, " ", 0, 0);
    PressSpace(s);
  }
}

}  // namespace vl
