// A line with modem lines on a pseudo-terminal: the preload library
// (modem_lines/preload.cpp) in the real door's environment, and the files
// through which a test plays the modem on it: the carrier it raises as the
// callee answering, the DTR it sees the door set. A DTR drop takes the
// carrier down, as a modem set to AT&D2 hangs up.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/binaries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace vl::test {

class ModemLines {
 public:
  ModemLines() { Carrier(true); }
  // The shell words that give a command the modem; the sanitizers' runtime
  // is told it need not load first.
  std::string Env() const {
    return "LD_PRELOAD=" + Quote(Binary("vl_modem_lines.so")) +
           " VL_MODEM_LINES=" + Quote(dir_.path()) +
           " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
  }
  // Whole or not at all, as the library writes it: the door reads it while
  // the test writes.
  void Carrier(bool on) const {
    dir_.Write("dcd.test", on ? "1" : "0");
    std::rename((dir_ / "dcd.test").c_str(), (dir_ / "dcd").c_str());
  }
  bool CarrierUp() const { return dir_.Read("dcd") == "1"; }
  // The DTR the door set last: -1 before it set any.
  int Dtr() const {
    const std::string dtr = dir_.Read("dtr");
    return dtr.empty() ? -1 : dtr == "1";
  }

 private:
  TempDir dir_;
};

}  // namespace vl::test
