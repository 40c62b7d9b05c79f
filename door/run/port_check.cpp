#include "door/run/port_check.h"

#include <algorithm>
#include <cstring>

#include "door/session/lock_words.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/com_port.h"
#include "platform/serial/device_name.h"
#include "platform/serial/line_speed.h"
#include "platform/serial/line_state.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/server_address.h"
#include "platform/serial/sharers.h"
#include "platform/signals.h"

namespace vl {

namespace {

constexpr char kUsage[] =
    "Usage: vouchln --check-port COMn|DEVICE [SPEED]\n"
    "Opens the port as the door does (SPEED bit/s, 19200 unless given), shows\n"
    "its settings and modem lines, sends AT and ATI and says what to fix.\n"
    "It never dials. DEVICE may be rfc2217://HOST:PORT, a port on a server.\n";

// What the port's locks met, for the sysop here and in the sysop log.
void ShowLocks(const TermiosSerialPort& port, std::ostream& out) {
  for (const LockLine& line : LockLines(*port.LockReport())) {
    out << "Lock:    " << line.text << "\n";
    LogEvent(line.text, line.level);
  }
}

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

void ShowSettings(int fd, std::ostream& out) {
  int err = 0;
  std::optional<LineState> s = ReadLineState(fd, err);
  if (!s) {
    out << "Line:    settings unreadable: " << std::strerror(err) << "\n";
    return;
  }
  const char* parity = s->parity == LineState::Parity::kNone  ? "no parity"
                       : s->parity == LineState::Parity::kOdd ? "odd parity"
                                                              : "even parity";
  out << "Line:    " << s->bps << " bit/s, " << s->dataBits << " data bits, " << parity << ", "
      << s->stopBits << " stop bit" << (s->stopBits == 2 ? "s" : "") << "; RTS/CTS "
      << OnOff(s->rtsCts) << ", XON/XOFF " << OnOff(s->xonXoff) << ", CLOCAL " << OnOff(s->clocal)
      << ", HUPCL " << OnOff(s->hupcl) << ", " << (s->cooked ? "cooked" : "raw") << "\n";
}

// Control bytes as \xNN, so a garbled reply shows as what it is.
std::string Printable(const std::string& line) {
  std::string shown;
  for (unsigned char c : line) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

bool FinalResult(const std::string& line) {
  return line == "OK" || line == "ERROR" || line == "0" || line == "4";
}

// A modem left ringing, or a device that never stops talking, must not
// fill the sysop's screen: so many lines are shown, so many bytes read.
constexpr size_t kShownLines = 20;
constexpr size_t kReplyBytes = 64 * 1024;

}  // namespace

std::vector<std::string> AskModem(SerialPort& port, Clock& clock, const std::string& command,
                                  double seconds, std::ostream& out,
                                  const std::function<bool()>& hungUp) {
  port.FlushInput();
  out << "Sent:    " << command << "\n";
  port.SendText(command + "\r");
  std::vector<std::string> lines;
  size_t unshown = 0;
  size_t bytes = 0;
  std::string line;
  auto take = [&] {
    if (lines.size() < kShownLines) {
      out << "Reply:   " << Printable(line) << "\n";
      lines.push_back(line);
    } else {
      ++unshown;
    }
  };
  const double end = clock.Monotonic() + seconds;
  bool done = false;
  const char* cut = nullptr;
  while (!done && clock.Monotonic() < end) {
    if (endSignal) {
      cut = "stopped by a signal";
      break;
    }
    if (bytes >= kReplyBytes) {
      cut = "more than 64 KiB: the rest not read";
      break;
    }
    if (!port.DataWaiting()) {
      if (hungUp()) {
        cut = "the line hung up";
        break;
      }
      clock.Idle(std::min(0.1, end - clock.Monotonic()));
      continue;
    }
    char c = static_cast<char>(port.ReadByte());
    ++bytes;
    if (c != '\r' && c != '\n') {
      if (line.size() < 200) line += c;
      continue;
    }
    if (line.empty()) continue;
    take();
    done = FinalResult(line);
    line.clear();
  }
  if (!line.empty()) take();
  if (unshown > 0) out << "Reply:   (" << unshown << " more lines not shown)\n";
  if (cut)
    out << "Reply:   (" << (lines.empty() ? "none: " : "") << cut << ")\n";
  else if (lines.empty())
    out << "Reply:   (none in " << seconds << " s)\n";
  return lines;
}

namespace {

bool HasLine(const std::vector<std::string>& lines, const char* text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

}  // namespace

std::string SpeedsSeen(const std::vector<int32_t>& taken) {
  std::string yes, no;
  for (int32_t bps : kRateCodeSpeeds) {
    std::string& list = std::find(taken.begin(), taken.end(), bps) != taken.end() ? yes : no;
    list += (list.empty() ? "" : " ") + std::to_string(bps);
  }
  if (yes.empty()) return "none of the door's speeds taken (" + no + " bit/s)";
  if (no.empty())
    return yes +
           " bit/s: every speed the host can give the door (RateCode 0-9, LockedRateCode 7-9)";
  return yes + " bit/s taken; " + no + " refused: a host speed among these is failure 5";
}

Advice WhatToFix(const std::vector<std::string>& at, const std::optional<ModemLines>& lines,
                 const std::string& target) {
  Advice a;
  if (at.empty())
    a.fixes.push_back(
        "No reply to AT: the wrong device, the modem switched off, or a speed it does"
        " not take. Check the device (comN in vouchline.conf) and try another speed, as in"
        " vouchln --check-port " +
        target + " 2400.");
  else if (!HasLine(at, "OK") && !HasLine(at, "0"))
    a.fixes.push_back(
        "AT had no OK: garbled replies mean a wrong speed; no OK at all, a modem"
        " that is not taking commands (a call still up?).");
  if (lines) {
    if (lines->dcd)
      a.fixes.push_back(
          "DCD is on with no call up: the modem holds it on. Store AT&C1&W so that"
          " DCD follows the carrier, or the door cannot see a caller hang up.");
    if (!lines->dsr)
      a.fixes.push_back("DSR is off: the modem is off, or the cable does not carry DSR.");
    if (!lines->cts)
      a.fixes.push_back(
          "CTS is off: with hardware handshake (HandshakeFlag 1) nothing would be"
          " sent. Check the cable, or the modem's flow control (AT&K3 on many).");
    a.notes.push_back(
        "The door hangs up by dropping DTR: store AT&D2&W so that the modem hangs up"
        " when DTR drops.");
  } else {
    // No modem to store a setting in: the advice would send the sysop
    // looking for one.
    a.notes.push_back(
        "No modem lines (DTR and DCD): the door can neither hang up nor see a call back"
        " on this line, so a dial-back gives up at once; the carrier is the far end"
        " holding the line open.");
  }
  return a;
}

int CheckPort(TermiosSerialPort& port, Clock& clock, const std::string& target, int32_t speed,
              std::ostream& out, double replySeconds) {
  std::string device = target;
  if (int com = ComNumber(target); com > 0) {
    device = port.names().ForPort(com);
    out << "Port:    COM" << com << " is " << device
        << (port.names().Named(com)
                ? " (" + port.names().Origin(com) + ")"
                : " (com" + std::to_string(com) + " not set: the PC's own port)")
        << "\n";
  }
  try {
    port.OpenDevice(device, speed, Handshake::kNone);
  } catch (const Failure& thrown) {
    ShowLocks(port, out);
    const PortLockReport& locks = *port.LockReport();
    const Failure f = locks.refused() ? LockFailure(locks, thrown) : thrown;
    out << "Cannot open " << device << ": failure " << f.number();
    if (!f.subject().empty()) out << ", " << f.subject();
    if (f.err()) out << ": " << std::strerror(f.err());
    out << "\n";
    if (f.number() == failure::kPermissionDenied && f.err() != 0)
      out << "Fix:     the user needs the device's group (usually dialout).\n";
    if (f.number() == failure::kPermissionDenied && f.err() == 0)
      out << "Fix:     the port is in use by the holder named: end it, or check between calls.\n";
    if (f.number() == failure::kFileNotFound)
      out << "Fix:     no such device; see ls -l /dev/serial/by-id/ and set comN in "
             "vouchline.conf.\n";
    return 1;
  }
  ShowLocks(port, out);
  out << "Device:  " << port.device() << "\n";
  for (const std::string& lock : port.lockFiles())
    out << "Lock:    " << lock << " (until the check ends)\n";
  const Sharers others = OtherOpeners(port.device());
  for (const DeviceSharer& other : others.found)
    out << "Shared:  " << SharerWarning(other, port.device()) << "\n";
  ShowSettings(port.Fd(), out);
  const std::vector<int32_t> speeds =
      port.SpeedsTaken({kRateCodeSpeeds.begin(), kRateCodeSpeeds.end()});
  out << "Speeds:  " << SpeedsSeen(speeds) << "\n";

  std::optional<ModemLines> lines;
  if (port.HasModemLines()) lines = ReadModemLines(port.Fd());
  if (lines) {
    out << "Modem:   DCD " << OnOff(lines->dcd) << ", DSR " << OnOff(lines->dsr) << ", CTS "
        << OnOff(lines->cts) << ", RI " << OnOff(lines->ri) << "; DTR " << OnOff(lines->dtr)
        << ", RTS " << OnOff(lines->rts) << " (as set)\n";
  } else {
    out << "Modem:   no modem lines (a pseudo-terminal or a virtual port)\n";
  }

  port.SetSendMode(SendMode::kAlwaysWait);
  auto hungUp = [&] { return port.CarrierLost() && !port.HasModemLines(); };
  std::vector<std::string> at = AskModem(port, clock, "AT", replySeconds, out, hungUp);
  std::vector<std::string> ati;
  if (!at.empty() && !endSignal) ati = AskModem(port, clock, "ATI", replySeconds, out, hungUp);
  if (endSignal) {
    out << "Stopped: an end signal; nothing more checked\n";
    port.Close();
    return 1;
  }

  Advice advice = WhatToFix(at, lines, target);
  if (!others.found.empty())
    advice.fixes.insert(advice.fixes.begin(),
                        std::string("Another program has the port open: ") + kSharerFix + ".");
  if (speeds.empty())
    advice.fixes.push_back("The device takes none of the door's speeds: not a serial line?");
  if (advice.fixes.empty()) out << "Fix:     nothing found\n";
  for (const std::string& f : advice.fixes) out << "Fix:     " << f << "\n";
  for (const std::string& n : advice.notes) out << "Note:    " << n << "\n";
  port.Close();
  return advice.fixes.empty() ? 0 : 1;
}

int CheckPortCommand(const std::vector<std::string>& words, ComPort& port, Clock& clock,
                     std::ostream& out) {
  int32_t speed = kCheckPortSpeed;
  bool ok = words.size() == 1 || words.size() == 2;
  if (ok && words.size() == 2) {
    const std::string& w = words[1];
    ok = !w.empty() && w.size() <= 7 && w.find_first_not_of("0123456789") == std::string::npos;
    if (ok) speed = static_cast<int32_t>(std::stol(w));
    ok = ok && SpeedCodeFor(speed).has_value();
  }
  if (!ok || words[0].empty()) {
    out << kUsage;
    return 2;
  }
  const std::string& target = words[0];
  if (IsServerUrl(target)) return CheckRemotePort(port.remote(), clock, target, speed, out);
  if (int com = ComNumber(target); com > 0 && port.Remote(com))
    return CheckRemotePort(port.remote(), clock, target, speed, out);
  return CheckPort(port.local(), clock, target, speed, out);
}

}  // namespace vl
