#include "common/text.h"
#include "door/run/door.h"
#include "door/session/devices.h"
#include "door/session/events.h"

namespace vl {

void StartSession(Session& s) {
  Screen& screen = SessionDevices::screen(s);
  screen.Clear();
  screen.WriteLine("");
  // An out-of-range user number leaves the record all zero: an empty name.
  ReadUserRecord(s.UserFilePath(), s.host.UserNumber(), s.user);
  s.callerName = s.user.UserName();
  s.secondsLeft = s.host.MinutesLeft() * 60;
  s.ansiMode = s.host.AnsiFlag();
  screen.WriteLine("User: " + s.callerName);
  screen.WriteLine("Time Left: " + ConsoleNumber(s.secondsLeft));
  screen.WriteLine(std::string("Ansi? ") + (s.ansiMode == 1 ? "YES" : "NO"));
  if (s.ansiMode != 0) s.ansiMode = 1;
  int32_t speed = PortSpeed(s.host);
  if (s.host.ComPort() == 0 || speed == 0) s.localMode = 1;
  if (s.localMode) {
    screen.WriteLine("LOCAL");
    s.BindNullPort();
    events::CallStarted(s, "", 0);
    return;
  }
  int handshake = s.host.HandshakeFlag() == 1 ? 2 : 0;
  SerialPort& port = SessionDevices::port(s);
  port.Open(s.host.ComPort(), 0, 8, 0, speed, handshake);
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
