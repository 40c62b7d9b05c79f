// vouchset: the door's configuration editor. Run in the door's directory;
// takes no arguments but --help and --version.
#include <exception>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/signals.h"

namespace {

const char kUsage[] =
    "Usage: vouchset\n"
    "       vouchset --help | --version\n"
    "\n"
    "The configuration editor of the Vouchline door. Run it in the door's\n"
    "directory: it edits VOUCHLN.CFG there on a full-screen menu of 80x25.\n"
    "See vouchset(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (vl::AnswerInfoOption({argv + 1, argv + argc}, "vouchset", kUsage)) return 0;
  vl::InstallEndSignals();
  vl::RealClock clock;
  vl::TerminalConsole console;
  std::string notSaved;
  try {
    vl::Editor editor(console, clock);
    if (editor.Run() == vl::Editor::End::kSaveFailed) notSaved = editor.saveError();
  } catch (const vl::Failure&) {
    // A console or file step the editor does not report itself: the editor
    // says nothing, and the terminal is put back all the same.
  } catch (const std::exception&) {
    // No memory, or a library's own error: the same.
  }
  console.Restore();
  if (notSaved.empty()) return 0;
  vl::WriteDiagnostic("vouchset", "the configuration was not saved: " + notSaved);
  return 1;
}
