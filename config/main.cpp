// vouchset: the door's configuration editor. Run in the door's directory;
// takes no arguments.
#include <csignal>
#include <exception>

#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/signals.h"

int main() {
  vl::InstallEndSignals(&vl::Editor::endSignal, {SIGHUP, SIGTERM, SIGINT});
  vl::RealClock clock;
  vl::TerminalConsole console;
  try {
    vl::Editor editor(console, clock);
    editor.Run();
  } catch (const std::exception&) {
    // The editor reports nothing; the terminal is put back all the same.
  }
  console.Restore();
  return 0;
}
