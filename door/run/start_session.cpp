#include "common/text.h"
#include "door/run/door.h"
#include "door/session/events.h"

namespace vl {

namespace {

// The locks are worded here, not where they are taken, on every way out of
// the open.
std::string OpenCallersLine(Session& s, const LineSettings& line) {
  std::string device;
  try {
    device = s.OpenLine(line);
  } catch (const Failure& f) {
    throw events::LineOpenFailed(s, f);
  } catch (...) {
    events::LineLocks(s);
    throw;
  }
  events::LineLocks(s);
  return device;
}

}  // namespace

void StartSession(Session& s) {
  Call& call = s.call();
  s.DrawLocal([](Screen& screen) {
    screen.Clear();
    screen.WriteLine("");
  });
  // An out-of-range user number leaves the record all zero: an empty name.
  ReadUserRecord(call.UserFilePath(), call.host.UserNumber(), call.user);
  call.callerName = call.user.UserName();
  call.secondsLeft = call.host.MinutesLeft() * 60;
  // The summary shows the flag as the host left it: only 1 reads YES,
  // though any other nonzero flag means ANSI all the same.
  const uint8_t ansiFlag = call.host.AnsiFlag();
  s.DrawLocal([&](Screen& screen) {
    screen.WriteLine("User: " + call.callerName);
    screen.WriteLine("Time Left: " + ConsoleNumber(call.secondsLeft));
    screen.WriteLine(std::string("Ansi? ") + (ansiFlag == 1 ? "YES" : "NO"));
  });
  call.ansiMode = ansiFlag != 0;
  int32_t speed = PortSpeed(call.host);
  call.localMode = call.host.ComPort() == 0 || speed == 0;
  if (call.localMode) {
    s.DrawLocal([](Screen& screen) { screen.WriteLine("LOCAL"); });
    s.BindNullPort();
    events::CallStarted(s, "", 0);
    return;
  }
  const LineSettings line{call.host.ComPort(), speed,
                          call.host.HandshakeFlag() == 1 ? Handshake::kHardware : Handshake::kNone};
  const std::string device = OpenCallersLine(s, line);
  events::CallStarted(s, device, speed);
  if (!s.LineHasModemLines()) events::LineWithoutModemLines(s, device);
  s.DetachConsoleIfLine();
}

}  // namespace vl
