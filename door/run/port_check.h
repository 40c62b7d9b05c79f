// The sysop's look at a port before the first call: open it as the door
// does (same device names, same lock), show what the line and the modem
// lines are, ask the modem AT and ATI, and say what to fix. It never dials.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/serial/line_state.h"

namespace vl {

class Clock;
class ComPort;
class Rfc2217Port;
class SerialPort;
class TermiosSerialPort;

inline constexpr char kCheckPortOption[] = "--check-port";
inline constexpr int32_t kCheckPortSpeed = 19200;

struct Advice {
  std::vector<std::string> fixes;  // what is wrong
  std::vector<std::string> notes;  // what holds whatever the replies
};

// From the reply lines to AT and the modem lines (none for a device without
// any); `target` as the sysop named the port.
Advice WhatToFix(const std::vector<std::string>& at, const std::optional<ModemLines>& lines,
                 const std::string& target);

// What the check says of the door's speeds, from those the device took.
std::string SpeedsSeen(const std::vector<int32_t>& taken);

// `target` is COM n or a device path. Returns 0 when nothing was found to
// fix, 1 when something was (the port held or unusable, no reply to AT),
// or an end signal cut the check short. Each reply is waited for at most
// `replySeconds` on `clock`, the one `port` was made with.
int CheckPort(TermiosSerialPort& port, Clock& clock, const std::string& target, int32_t speed,
              std::ostream& out, double replySeconds = 3.0);

// The same for a port on a server: `target` is COM n named so, or the URL
// itself. Beside the modem's answers it shows the server's: the options
// agreed, each setting answered, the modem state notified, and what a
// second client meets while the door holds the port.
int CheckRemotePort(Rfc2217Port& port, Clock& clock, const std::string& target, int32_t speed,
                    std::ostream& out, double replySeconds = 3.0);

// Sends `command` and shows the reply lines until a final result, the time
// is up, `hungUp` says the line is gone or an end signal comes. Returns the
// lines.
std::vector<std::string> AskModem(SerialPort& port, Clock& clock, const std::string& command,
                                  double seconds, std::ostream& out,
                                  const std::function<bool()>& hungUp);

// The words after --check-port: TARGET [SPEED]. A bad command line prints
// the usage and returns 2.
int CheckPortCommand(const std::vector<std::string>& words, ComPort& port, Clock& clock,
                     std::ostream& out);

}  // namespace vl
