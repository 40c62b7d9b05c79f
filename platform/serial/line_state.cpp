#include "platform/serial/line_state.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/serial/line_speed.h"

namespace vl {

std::optional<LineState> ReadLineState(int fd, int& err) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    err = errno;
    return std::nullopt;
  }
  LineState s;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      break;
  }
  s.bps = BpsFor(cfgetospeed(&t));
  s.parity = !(t.c_cflag & PARENB)  ? LineState::Parity::kNone
             : (t.c_cflag & PARODD) ? LineState::Parity::kOdd
                                    : LineState::Parity::kEven;
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.rtsCts = t.c_cflag & CRTSCTS;
  s.xonXoff = t.c_iflag & (IXON | IXOFF);
  s.clocal = t.c_cflag & CLOCAL;
  s.hupcl = t.c_cflag & HUPCL;
  s.cooked = (t.c_lflag & ICANON) || (t.c_oflag & OPOST);
  return s;
}

std::optional<ModemLines> ReadModemLines(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  ModemLines m;
  m.dcd = bits & TIOCM_CAR;
  m.dsr = bits & TIOCM_DSR;
  m.cts = bits & TIOCM_CTS;
  m.ri = bits & TIOCM_RNG;
  m.dtr = bits & TIOCM_DTR;
  m.rts = bits & TIOCM_RTS;
  return m;
}

}  // namespace vl
