// vouchln: the callback-verification door.
#include <csignal>
#include <string>
#include <vector>

#include "door/session/flow/door.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/serial/serial_port.h"
#include "platform/signals.h"

// The clock is declared first because the console watch and the port use it. The session comes
// last, so it is destroyed first, while the port its destructor calls still exists.
int main(int argc, char** argv) {
  vl::InstallEndSignals(&vl::Session::endSignal, {SIGHUP, SIGTERM});
  vl::RealClock clock;
  vl::TerminalConsole console;
  clock.Watch(console.InputFd());
  vl::TermiosSerialPort port(clock);
  vl::Session session(clock, console, port);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vl::RunDoor(session, args);
}
