#include "door/callback/password.h"

#include <string>

#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/case_fold.h"
#include "platform/secrets.h"

namespace vl {

Outcome EnterCallbackPassword(Session& s) {
  for (;;) {
    ShowFile(s, "PASS");
    SendText(s, "                                 PW: ", 37, 1);
    s.callbackPassword = InputLine(s, 30);
    SendText(s, " Please type again for verification: ", 37, 0);
    std::string again = InputLine(s, 30);
    WipeOnExit wipeAgain(again);
    // Only a-z fold: CP437 accented letters must match exactly.
    if (EqualIgnoringAZCase(s.callbackPassword, again)) return Outcome::kPasswordChosen;
    // Neither entry is kept through the wait for the space bar.
    Wipe(s.callbackPassword);
    Wipe(again);
    events::PasswordsDiffer(s);
    SendLine(s, " ", 0, 0);
    SendLine(s, " ", 0, 0);
    SendLine(s, "                         PASSWORDS DID NOT MATCH!!", 32, 1);
    SendLine(s, " ", 0, 0);
    SendLine(s, " ", 0, 0);
    PressSpace(s);
  }
}

Outcome CheckCallbackPassword(Session& s) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SendText(s, std::string(33, ' ') + "PW: ", 37, 1);
    std::string entry = InputLine(s, 30);
    WipeOnExit wipeEntry(entry);
    if (EqualIgnoringAZCase(entry, s.callbackPassword)) {
      Wipe(s.callbackPassword);
      return Outcome::kPasswordMatched;
    }
    SendLine(s, " ", 0, 0);
    SendLine(s, std::string(25, ' ') + "PASSWORDS DID NOT MATCH!!", 32, 1);
    SendLine(s, " ", 0, 0);
  }
  Wipe(s.callbackPassword);
  events::WrongPasswords(s);
  return Outcome::kThreeMisses;
}

}  // namespace vl
