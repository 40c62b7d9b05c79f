#include "door/callback/password.h"

#include <string>

#include "door/callback/limits.h"
#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/case_fold.h"
#include "platform/secrets.h"

namespace vl {

OneOf<Outcome::kPasswordChosen> EnterCallbackPassword(Session& s) {
  Call& call = s.call();
  for (;;) {
    ShowFile(s, display::kPass);
    SendText(s, "                                 PW: ", pen::kBrightWhite);
    call.callbackPassword = InputLine(s, 30);
    SendText(s, " Please type again for verification: ", pen::kWhite);
    std::string again = InputLine(s, 30);
    WipeOnExit wipeAgain(again);
    // Only a-z fold: CP437 accented letters must match exactly.
    if (EqualIgnoringAZCase(call.callbackPassword, again)) return Outcome::kPasswordChosen;
    // Neither entry is kept through the wait for the space bar.
    Wipe(call.callbackPassword);
    Wipe(again);
    events::PasswordsDiffer(s);
    BlankLines(s, 2);
    SendLine(s, "                         PASSWORDS DID NOT MATCH!!", pen::kBrightGreen);
    BlankLines(s, 2);
    PressSpace(s);
  }
}

OneOf<Outcome::kPasswordMatched, Outcome::kThreeMisses> CheckCallbackPassword(Session& s) {
  Call& call = s.call();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SendText(s, std::string(33, ' ') + "PW: ", pen::kBrightWhite);
    std::string entry = InputLine(s, 30);
    WipeOnExit wipeEntry(entry);
    if (EqualIgnoringAZCase(entry, call.callbackPassword)) {
      Wipe(call.callbackPassword);
      NoteDialOutcome(s, DialOutcome::kVerified);
      return Outcome::kPasswordMatched;
    }
    BlankLines(s, 1);
    SendLine(s, std::string(25, ' ') + "PASSWORDS DID NOT MATCH!!", pen::kBrightGreen);
    BlankLines(s, 1);
  }
  Wipe(call.callbackPassword);
  events::WrongPasswords(s);
  NoteDialOutcome(s, DialOutcome::kWrongPassword);
  return Outcome::kThreeMisses;
}

}  // namespace vl
