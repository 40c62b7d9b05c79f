#include "door/callback/opening_question.h"

#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace vl {

OneOf<Outcome::kYes, Outcome::kNo> AskToContinue(Session& s) {
  ShowFile(s, display::kFirst);
  BlankLines(s, 1);
  SendText(s, "                     Do you wish to continue? ", pen::kBrightBlue);
  if (AskYesNo(s, true)) return Outcome::kYes;
  return Outcome::kNo;
}

}  // namespace vl
