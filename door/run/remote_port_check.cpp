// --check-port for a port on a server: the server's answers beside the
// modem's.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "door/run/port_check.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/serial/com_port_control.h"
#include "platform/serial/device_name.h"
#include "platform/serial/rfc2217_port.h"
#include "platform/serial/telnet.h"
#include "platform/signals.h"

namespace vl {

namespace {

namespace modem = rfc2217::modem;

constexpr char kAccepterFix[] =
    "give the server the Com Port Control Option: in ser2net.yaml the accepter is"
    " telnet(rfc2217),tcp,PORT (see docs/remote-line.md)";

// What to fix for a server that could not be reached or would not serve.
std::string FixFor(const Failure& f) {
  const std::string& s = f.subject();
  if (f.number() == failure::kBadFileName)
    return s.find("resolve") != std::string::npos || s.find("name service") != std::string::npos
               ? "check the host name (getent hosts NAME) or give the server's address"
               : "name the server as rfc2217://HOST:PORT (an IPv6 address in brackets)";
  if (f.number() == failure::kPermissionDenied && f.err() == ECONNREFUSED)
    return "nothing listens there: start ser2net, and check the port in its accepter";
  if (f.number() == failure::kPermissionDenied)
    return "another client holds the port: end it, or check between calls";
  if (s.find("refuses the Com Port") != std::string::npos ||
      s.find("no Telnet answer") != std::string::npos)
    return kAccepterFix;
  if (s.find("modem state") != std::string::npos)
    return "the server must notify DCD: with ser2net, a serialdev connector without"
           " \"local\"; with another server, turn on its modem state notification";
  return "check the server and the network between it and this machine";
}

// The printable data a server sends among its Telnet commands.
class SaidText : public telnet::Sink {
 public:
  explicit SaidText(std::string& said) : said_(said) {}
  void Data(std::span<const uint8_t> run) override {
    for (uint8_t b : run) {
      if (b >= 0x20 && b < 0x7f && said_.size() < 60) said_ += static_cast<char>(b);
      if ((b == '\r' || b == '\n') && !said_.empty() && said_.back() != ' ') said_ += ' ';
    }
  }
  void Other(uint8_t) override {}
  void Option(uint8_t, uint8_t) override {}
  void Sub(uint8_t, std::span<const uint8_t>) override {}
  void Broken(telnet::Fault) override {}

 private:
  std::string& said_;
};

// A second client while the check holds the port, as another door would
// be: refused is right; let in beside it, or in its place, is not.
enum class Second { kRefused, kUnanswered, kSharing, kKicked, kNoConnection };

Second TrySecondClient(Rfc2217Port& port, Clock& clock, std::string& said) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (port.Fd() < 0 || getpeername(port.Fd(), reinterpret_cast<sockaddr*>(&peer), &len) != 0)
    return Second::kNoConnection;
  int fd = socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Second::kNoConnection;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), len) != 0) {
    close(fd);
    return errno == ECONNREFUSED ? Second::kRefused : Second::kNoConnection;
  }
  bool ended = false, answered = false;
  telnet::Parser telnet;
  SaidText text(said);
  const double end = clock.Monotonic() + 2;
  while (clock.Monotonic() < end && !ended && endSignal == 0) {
    // The door's own connection must stay; the server may end it at once.
    if (port.CarrierLost() && !port.connected()) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        ended = true;
        break;
      }
      answered = true;
      telnet.Feed(std::span(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n)), text);
      continue;
    }
    clock.Sleep(0.02);
  }
  close(fd);
  while (!said.empty() && said.back() == ' ') said.pop_back();
  port.CarrierLost();
  if (!port.connected()) return Second::kKicked;
  if (ended) return Second::kRefused;
  return answered ? Second::kSharing : Second::kUnanswered;
}

}  // namespace

int CheckRemotePort(Rfc2217Port& port, Clock& clock, const std::string& target, int32_t speed,
                    std::ostream& out, double replySeconds) {
  std::string url = target;
  if (int com = ComNumber(target); com > 0) {
    url = port.names().ForPort(com);
    out << "Port:    COM" << com << " is " << url << " (" << port.names().Origin(com) << ")\n";
  }
  try {
    port.Connect(url);
  } catch (const Failure& f) {
    out << "Server:  cannot use it: " << DescribeFailure(f) << "\n";
    out << "Fix:     " << FixFor(f) << "\n";
    return 1;
  }
  const rfc2217::Client& c = *port.client();
  out << "Server:  " << url << " at " << port.address() << ", no lock taken (the server holds"
      << " the device)\n";
  out << "Telnet:  COM-PORT-OPTION agreed; BINARY "
      << (c.binaryToServer() && c.binaryFromServer() ? "both ways"
          : c.binaryToServer()                       ? "to the server only"
          : c.binaryFromServer()                     ? "from the server only"
                                                     : "refused (CR sent as CR NUL)");
  if (!c.refused().empty()) {
    out << "; refused the server's";
    for (size_t i = 0; i < c.refused().size(); ++i)
      out << (i ? ", " : " ") << rfc2217::OptionName(c.refused()[i]);
  }
  out << "\n";
  if (std::string sig = port.AskSignature(1.0); !sig.empty())
    out << "Server:  signature \"" << sig << "\"\n";
  const uint8_t state = c.modemState().value_or(0);
  char after[32];
  std::snprintf(after, sizeof after, "%.2f", port.notifiedAfter());
  out << "Modem:   DCD " << ((state & modem::kDcd) ? "on" : "off") << ", CTS "
      << ((state & modem::kCts) ? "on" : "off") << " (told " << after
      << " s after connecting; the server looks about once a second)\n";
  try {
    port.Configure(speed, Handshake::kNone);
  } catch (const Failure& f) {
    out << "Line:    " << DescribeFailure(f) << "\n";
    out << "Fix:     "
        << (f.number() == failure::kBadArgument
                ? "the server's device does not take that: try another speed"
                : FixFor(f))
        << "\n";
    port.Close();
    return 1;
  }
  out << "Line:    " << speed
      << " bit/s, 8 data bits, no parity, 1 stop bit, no flow control, DTR on, RTS on:"
         " each answered as asked\n";

  port.SetSendMode(SendMode::kAlwaysWait);
  auto hungUp = [&] { return !port.connected(); };
  std::vector<std::string> at = AskModem(port, clock, "AT", replySeconds, out, hungUp);
  if (!at.empty() && !endSignal) AskModem(port, clock, "ATI", replySeconds, out, hungUp);
  if (endSignal) {
    out << "Stopped: an end signal; nothing more checked\n";
    port.Close();
    return 1;
  }

  std::vector<std::string> fixes;
  std::string said;
  switch (TrySecondClient(port, clock, said)) {
    case Second::kRefused:
      out << "Second:  another client is turned away while the door holds the port"
          << (said.empty() ? "" : " (\"" + said + "\")") << "\n";
      break;
    case Second::kUnanswered:
      out << "Second:  another client waits unanswered while the door holds the port\n";
      break;
    case Second::kSharing:
      out << "Second:  another client is let in beside the door\n";
      fixes.push_back(
          "The server let a second client in beside the door: its bytes would reach the"
          " caller. In ser2net.yaml leave max-connections at 1.");
      break;
    case Second::kKicked:
      out << "Second:  another client takes the port; the door's connection ends\n";
      fixes.push_back(
          "The server let a second client take the port and ended the door's connection"
          " (kickolduser: true): any check or second door would end a call. Set"
          " kickolduser: false.");
      break;
    case Second::kNoConnection:
      break;
  }
  if (!port.connected()) {
    out << "Server:  the connection ended: " << port.lost() << "\n";
  } else {
    Advice advice = WhatToFix(
        at,
        ModemLines{(state & modem::kDcd) != 0, true, (state & modem::kCts) != 0, false, true, true},
        target);
    fixes.insert(fixes.end(), advice.fixes.begin(), advice.fixes.end());
  }
  if (fixes.empty()) out << "Fix:     nothing found\n";
  for (const std::string& f : fixes) out << "Fix:     " << f << "\n";
  out << "Note:    The server looks at the modem lines about once a second: a caller who"
         " hangs up is seen up to a second later than on a local port.\n";
  out << "Note:    When the door's connection ends, ser2net drops what it has not sent yet"
         " and puts the port's settings and modem lines back as it found them.\n";
  out << "Note:    The door hangs up by dropping DTR: store AT&D2&W so that the modem hangs up"
         " when DTR drops.\n";
  port.Close();
  return fixes.empty() ? 0 : 1;
}

}  // namespace vl
