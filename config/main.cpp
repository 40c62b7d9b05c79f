// vouchset: the door's configuration editor. Run in the door's directory;
// takes no arguments.
#include <csignal>
#include <cstring>
#include <exception>

#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console/console.h"

namespace {

void OnEndSignal(int) {
  vl::Editor::endSignal = 1;
}

void InstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: the key wait must wake up and see the request.
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main() {
  InstallSignals();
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
