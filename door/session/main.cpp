// vouchln: the callback-verification door.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "door/session/flow/door.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/serial/serial_port.h"

namespace {

void OnEndSignal(int) {
  vl::Session::endSignal = 1;
}

void InstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait must wake up and see the end request.
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignals();
  vl::RealClock clock;
  vl::TerminalConsole console;
  clock.Watch(console.InputFd());
  vl::TermiosSerialPort port(clock);
  vl::Session session(clock, console, port);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vl::RunDoor(session, args);
}
