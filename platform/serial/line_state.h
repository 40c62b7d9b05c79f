// What a serial device reports of itself as it stands: its line settings
// and its modem lines, for the sysop's look at a port.
#pragma once

#include <cstdint>
#include <optional>

namespace vl {

struct LineState {
  enum class Parity { kNone, kOdd, kEven };
  int32_t bps = 0;  // 0: a speed outside the table
  int dataBits = 8;
  Parity parity = Parity::kNone;
  int stopBits = 1;
  bool rtsCts = false;
  bool xonXoff = false;
  bool clocal = false;
  bool hupcl = false;
  bool cooked = false;  // canonical input or output processing
};

// The settings of the open descriptor `fd`; none, with `err` its errno,
// when they cannot be read.
std::optional<LineState> ReadLineState(int fd, int& err);

struct ModemLines {
  bool dcd = false;
  bool dsr = false;
  bool cts = false;
  bool ri = false;
  bool dtr = false;
  bool rts = false;
};

// The modem lines of the open descriptor `fd`; none when they cannot be read.
std::optional<ModemLines> ReadModemLines(int fd);

}  // namespace vl
