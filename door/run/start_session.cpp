#include "common/text.h"
#include "door/run/door.h"
#include "door/session/devices.h"
#include "door/session/events.h"

namespace vl {

void StartSession(Session& s) {
  Call& call = s.call();
  Screen& screen = SessionDevices::screen(s);
  screen.Clear();
  screen.WriteLine("");
  // An out-of-range user number leaves the record all zero: an empty name.
  ReadUserRecord(call.UserFilePath(), call.host.UserNumber(), call.user);
  call.callerName = call.user.UserName();
  call.secondsLeft = call.host.MinutesLeft() * 60;
  call.ansiMode = call.host.AnsiFlag();
  screen.WriteLine("User: " + call.callerName);
  screen.WriteLine("Time Left: " + ConsoleNumber(call.secondsLeft));
  screen.WriteLine(std::string("Ansi? ") + (call.ansiMode == 1 ? "YES" : "NO"));
  if (call.ansiMode != 0) call.ansiMode = 1;
  int32_t speed = PortSpeed(call.host);
  if (call.host.ComPort() == 0 || speed == 0) call.localMode = 1;
  if (call.localMode) {
    screen.WriteLine("LOCAL");
    s.BindNullPort();
    events::CallStarted(s, "", 0);
    return;
  }
  int handshake = call.host.HandshakeFlag() == 1 ? 2 : 0;
  SerialPort& port = SessionDevices::port(s);
  port.Open(call.host.ComPort(), 0, 8, 0, speed, handshake);
  port.SetCarrierWatch(1);
  events::CallStarted(s, port.DevicePath(), speed);
  // A host on a getty hands the door the caller's line as its terminal: a
  // local screen drawn there, or keys read there, would reach the caller
  // twice or be taken from them. So would a door with no terminal at all.
  Console& console = SessionDevices::console(s);
  if (console.OnDeviceOf(port.Fd()) || !console.HasTerminal()) {
    SessionDevices::clock(s).Unwatch(console.InputFd());
    console.Release();
    s.BindNullConsole();
  }
}

}  // namespace vl
