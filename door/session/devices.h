// The devices behind a session, for the run that opens, closes and restores
// them. Stages never include this: they reach the devices only through the
// session's stepped operations.
#pragma once

#include "door/session/session.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/serial/serial_port.h"

namespace vl {

class SessionDevices {
 public:
  static Clock& clock(Session& s) { return s.clock_; }
  static Console& console(Session& s) { return *s.console_; }
  static SerialPort& port(Session& s) { return *s.port_; }
  static Screen& screen(Session& s) { return s.screen(); }
};

}  // namespace vl
