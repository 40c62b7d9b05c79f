#include "door/callback/opening_question.h"

#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace vl {

Outcome AskToContinue(Session& s) {
  ShowFile(s, "FIRST");
  BlankLines(s, 1);
  SendText(s, "                     Do you wish to continue? ", pen::kBrightBlue);
  return AskYesNo(s, true) ? Outcome::kYes : Outcome::kNo;
}

}  // namespace vl
