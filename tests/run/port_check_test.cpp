// The sysop's port check against a scripted modem on a pseudo-terminal: the
// test answers on the master what a modem would, or nothing.
#include "door/run/port_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/com_port.h"
#include "platform/serial/serial_port.h"
#include "platform/signals.h"
#include "tests/support/decoy_ports.h"
#include "tests/support/device_holder.h"
#include "tests/support/far_end.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// Replies by command; a command not in the script gets nothing.
using Script = std::map<std::string, std::string>;

// A reply that hangs the line up instead.
const std::string kHangUp = "(hang up)";

std::string Repeated(const std::string& line, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += line;
  return all;
}

const Script kHayes = {
    {"AT", "AT\r\r\nOK\r\n"},
    {"ATI", "ATI\r\r\nVL Test Modem 1.0\r\n\r\nOK\r\n"},
};

class SerialCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(far_.ok());
    slave_ = far_.slave();
    // Held so the master never reads as hung up between the check's opens.
    hold_ = open(slave_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(hold_, 0);
  }
  void TearDown() override {
    stop_ = true;
    if (modem_.joinable()) modem_.join();
    close(hold_);
  }

  // The modem: each command line ending in CR is answered from `script`.
  void Plays(Script script) {
    modem_ = std::thread([this, script] {
      std::string line;
      while (!stop_) {
        pollfd p{far_.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char c;
        if (read(far_.fd(), &c, 1) != 1) continue;
        heard_ += c;
        if (c != '\r') {
          line += c;
          continue;
        }
        auto it = script.find(line);
        line.clear();
        if (it == script.end()) continue;
        if (it->second == kHangUp) {
          far_.HangUp();
          return;
        }
        // A long reply goes as the check reads it; the test's end stops it.
        for (size_t done = 0; done < it->second.size() && !stop_;) {
          pollfd out{far_.fd(), POLLOUT, 0};
          if (poll(&out, 1, 20) <= 0) continue;
          ssize_t n = write(far_.fd(), it->second.data() + done,
                            std::min<size_t>(4096, it->second.size() - done));
          if (n > 0) done += static_cast<size_t>(n);
        }
      }
    });
  }
  std::string Heard() {
    stop_ = true;
    if (modem_.joinable()) modem_.join();
    return heard_;
  }
  std::string LockFile() const { return locks_ / ("LCK.." + slave_.substr(slave_.rfind('/') + 1)); }

  int Check(const std::string& target, double seconds, int32_t speed = 19200) {
    return CheckPort(port_, clock_, target, speed, out_, seconds);
  }

  test::FarEnd far_;
  int hold_ = -1;
  std::string slave_;
  std::thread modem_;
  std::atomic<bool> stop_{false};
  std::string heard_;
  RealClock clock_;
  test::TempDir locks_;
  DeviceNames names_;
  TermiosSerialPort port_{clock_, names_, {locks_.path()}};
  ComPort com_{clock_, names_, {locks_.path()}};
  std::ostringstream out_;
};

TEST_F(SerialCheck, AModemThatAnswersIsShownLineByLine) {
  Plays(kHayes);
  ASSERT_EQ(Check(slave_, 10), 0);
  EXPECT_EQ(out_.str(),
            "Device:  " + slave_ + "\n" + "Lock:    " + LockFile() +
                " (until the check ends)\n"
                "Line:    19200 bit/s, 8 data bits, no parity, 1 stop bit; RTS/CTS off, "
                "XON/XOFF off, CLOCAL on, HUPCL off, raw\n"
                "Speeds:  110 150 300 600 1200 2400 4800 9600 19200 38400 bit/s: every speed "
                "the host can give the door (RateCode 0-9, LockedRateCode 7-9)\n"
                "Modem:   no modem lines (a pseudo-terminal or a virtual port)\n"
                "Sent:    AT\n"
                "Reply:   AT\n"
                "Reply:   OK\n"
                "Sent:    ATI\n"
                "Reply:   ATI\n"
                "Reply:   VL Test Modem 1.0\n"
                "Reply:   OK\n"
                "Fix:     nothing found\n"
                "Note:    No modem lines (DTR and DCD): the door can neither hang up nor see a "
                "call back on this line, so a dial-back gives up at once; the carrier is the far "
                "end holding the line open.\n");
  // It never dials, and leaves no lock behind.
  EXPECT_EQ(Heard(), "AT\rATI\r");
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(SerialCheck, WhatToFixWhenTheModemSaysNothingOrNonsense) {
  struct Case {
    const char* what;
    Script script;
    std::string heard;
    std::string shown;  // each must be in the output
    std::string fix;
    std::string unshown = "";  // must not be; empty: no such
  };
  const Case cases[] = {
      {"silent",
       {},
       "AT\r",
       "Reply:   (none in 0.3 s)\n",
       "Fix:     No reply to AT: the wrong device, the modem switched off, or a speed it does "
       "not take. Check the device (comN in vouchline.conf) and try another speed, as in vouchln "
       "--check-port " +
           slave_ + " 2400.\n"},
      // What a modem at another speed sends back: bytes, no line.
      {"garbled",
       {{"AT", "\xF0\x8C~\x80"}, {"ATI", "\xF0\x8C"}},
       "AT\rATI\r",
       "Reply:   \\xF0\\x8C~\\x80\n",
       "Fix:     AT had no OK: garbled replies mean a wrong speed; no OK at all, a modem that is "
       "not taking commands (a call still up?).\n"},
      {"a call still up",
       {{"AT", "\r\nNO CARRIER\r\n"}},
       "AT\rATI\r",
       "Reply:   NO CARRIER\n",
       "Fix:     AT had no OK"},
      // A pseudo-terminal once sent 79-171 MB of these in 6 s.
      {"ringing without end",
       {{"AT", Repeated("RING\r\n", 20000)}},
       "AT\rATI\r",
       "Reply:   RING\nReply:   (",
       "Fix:     AT had no OK"},
      // Last: the far end is gone after it.
      {"hanging up",
       {{"AT", kHangUp}},
       "AT\r",
       "Reply:   (none: the line hung up)\n",
       "Fix:     No reply to AT",
       "(none in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out_.str("");
    stop_ = false;
    heard_.clear();
    Plays(c.script);
    EXPECT_EQ(Check(slave_, 0.3), 1);
    const std::string out = out_.str();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    EXPECT_NE(out.find(c.fix), std::string::npos) << out;
    if (!c.unshown.empty()) {
      EXPECT_EQ(out.find(c.unshown), std::string::npos) << out;
    }
    // What a modem says is shown in bounds, however much it says: twenty
    // lines and a count of the rest for each command.
    size_t replies = 0;
    for (size_t at = out.find("Reply:"); at != std::string::npos; at = out.find("Reply:", at + 1))
      ++replies;
    EXPECT_LE(replies, 2 * 22u) << out;
    EXPECT_EQ(out.find("Fix:     nothing found"), std::string::npos) << out;
    EXPECT_EQ(Heard(), c.heard);
  }
}

// The lines a real modem shows, which a pseudo-terminal cannot.
TEST(SerialCheckAdvice, EachLineStateGetsItsFix) {
  const ModemLines ok{.dsr = true, .cts = true, .dtr = true, .rts = true};
  const auto with = [&](bool ModemLines::*line, bool on) {
    ModemLines l = ok;
    l.*line = on;
    return l;
  };
  const std::vector<std::string> okReply = {"AT", "OK"};
  struct Case {
    const char* what;
    std::vector<std::string> at;
    ModemLines lines;
    std::vector<std::string> fixes;  // how each begins
  };
  const Case cases[] = {
      {"a modem ready for calls", okReply, ok, {}},
      {"numeric results", {"0"}, ok, {}},
      {"DCD forced on",
       okReply,
       with(&ModemLines::dcd, true),
       {"DCD is on with no call up: the modem holds it "
        "on. Store AT&C1&W"}},
      {"no DSR", okReply, with(&ModemLines::dsr, false), {"DSR is off"}},
      {"no CTS", okReply, with(&ModemLines::cts, false), {"CTS is off: with hardware handshake"}},
      {"silent and forced on", {}, with(&ModemLines::dcd, true), {"No reply to AT", "DCD is on"}},
      {"an error", {"AT", "ERROR"}, ok, {"AT had no OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Advice a = WhatToFix(c.at, c.lines, "COM1");
    ASSERT_EQ(a.fixes.size(), c.fixes.size()) << ::testing::PrintToString(a.fixes);
    for (size_t i = 0; i < c.fixes.size(); ++i)
      EXPECT_EQ(a.fixes[i].find(c.fixes[i]), 0u) << a.fixes[i];
    // With modem lines, only the hang-up setting is always worth saying.
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0].find("The door hangs up by dropping DTR: store AT&D2&W"), 0u);
  }
  // Without them there is no modem to store a setting in: the one note says
  // what the door cannot do there, and nothing is to fix.
  Advice none = WhatToFix(okReply, std::nullopt, "COM1");
  EXPECT_TRUE(none.fixes.empty()) << ::testing::PrintToString(none.fixes);
  ASSERT_EQ(none.notes.size(), 1u) << ::testing::PrintToString(none.notes);
  EXPECT_EQ(none.notes[0].find("No modem lines (DTR and DCD): the door can neither hang up nor "
                               "see a call back"),
            0u)
      << none.notes[0];
  EXPECT_EQ(none.notes[0].find("AT&D2"), std::string::npos);
}

TEST_F(SerialCheck, AComPortIsTheDeviceTheDoorWouldUse) {
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  test::TempDir dir;
  const std::string link = dir / "modem";
  std::filesystem::create_symlink(slave_, link);
  DeviceNames names;
  names.Name(3, link);
  ComPort port(clock_, names, {locks_.path()});
  Plays(kHayes);
  ASSERT_EQ(CheckPortCommand({"com3", "2400"}, port, clock_, out_), 0);
  const std::string out = out_.str();
  EXPECT_EQ(out.find("Port:    COM3 is " + link + " (VOUCHLINE_COM3)\nDevice:  " + slave_ + "\n"),
            0u)
      << out;
  EXPECT_NE(out.find("Line:    2400 bit/s, 8 data bits"), std::string::npos) << out;
  EXPECT_NE(out.find("Reply:   VL Test Modem 1.0\n"), std::string::npos) << out;
  EXPECT_EQ(decoy.Heard(), "");
}

TEST_F(SerialCheck, AnotherProgramWithThePortOpenIsNamed) {
  test::DeviceHolder emulator(slave_, "dosbox-x");
  ASSERT_TRUE(emulator.holding());
  Plays(kHayes);
  ASSERT_EQ(Check(slave_, 10), 1);
  const std::string out = out_.str();
  const std::string shared = "Shared:  PID " + std::to_string(emulator.pid()) +
                             " \"dosbox-x\" has " + slave_ +
                             " open too: it may read the caller's keys\n";
  EXPECT_NE(out.find(shared), std::string::npos) << out;
  EXPECT_NE(out.find("Fix:     Another program has the port open: end that program"),
            std::string::npos)
      << out;
  // It still checks the modem.
  EXPECT_NE(out.find("Reply:   OK\n"), std::string::npos) << out;
}

TEST_F(SerialCheck, APortThatCannotBeHadSaysWhy) {
  RecordingSink log;
  SetLogSink(&log);
  struct Case {
    const char* what;
    bool byFlock;  // else by a lock file
  };
  for (const Case& c : {Case{"a lock file", false}, Case{"flock, as picocom", true}}) {
    SCOPED_TRACE(c.what);
    out_.str("");
    log.lines.clear();
    log.levels.clear();
    std::optional<test::Child> child;
    std::optional<test::FlockHolder> flocker;
    int pid = 0;
    std::string held;
    if (c.byFlock) {
      pid = flocker.emplace(slave_).pid();
      held = slave_ + " locked by PID " + std::to_string(pid) + " \"flock\" (flock)";
    } else {
      pid = child.emplace().pid();
      std::ofstream(LockFile()) << test::LockText(pid);
      held = slave_ + " locked by PID " + std::to_string(pid) + " \"sleep\" (" + LockFile() + ")";
    }
    EXPECT_EQ(Check(slave_, 0.3), 1);
    const std::string out = out_.str();
    EXPECT_EQ(out, "Lock:    " + held + "\nCannot open " + slave_ + ": failure 70, " + held +
                       "\nFix:     the port is in use by the holder named: end it, or check "
                       "between calls.\n");
    // The sysop log hears it as the error it is.
    EXPECT_EQ(log.lines, std::vector<std::string>{held});
    EXPECT_EQ(log.levels, std::vector<LogLevel>{LogLevel::kError});
    std::filesystem::remove(LockFile());
  }
  SetLogSink(nullptr);

  out_.str("");
  EXPECT_EQ(Check(locks_ / "ttyUSB9", 0.3), 1);
  EXPECT_EQ(out_.str().find("Cannot open " + locks_ / "ttyUSB9" + ": failure 53, " +
                            locks_ / "ttyUSB9" + ": No such file or directory\n"),
            0u)
      << out_.str();
  // Nothing was sent to the line.
  EXPECT_EQ(Heard(), "");
}

// The sysop's Ctrl-C or a SIGTERM ends the check at once, not after the
// reply window; the port is put back and its lock let go.
TEST_F(SerialCheck, AnEndSignalStopsTheCheckAtOnce) {
  VirtualClock clock;
  TermiosSerialPort port(clock, names_, {locks_.path()});
  clock.Schedule(0.5, [] { endSignal = SIGTERM; });
  Plays({});
  const int code = CheckPort(port, clock, slave_, 19200, out_, 3.0);
  endSignal = 0;
  EXPECT_EQ(code, 1);
  EXPECT_NEAR(clock.Monotonic(), 0.5, 0.11);
  const std::string out = out_.str();
  EXPECT_NE(out.find("Reply:   (none: stopped by a signal)\nStopped: an end signal"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("ATI"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST(SerialCheckAdvice, TheDoorsSpeedsTheDeviceTakes) {
  struct Case {
    std::vector<int32_t> taken;
    std::string shown;
  };
  const Case cases[] = {
      {{110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400},
       "110 150 300 600 1200 2400 4800 9600 19200 38400 bit/s: every speed the host can give "
       "the door (RateCode 0-9, LockedRateCode 7-9)"},
      // An adapter without the slowest speeds.
      {{300, 600, 1200, 2400, 4800, 9600, 19200, 38400},
       "300 600 1200 2400 4800 9600 19200 38400 bit/s taken; 110 150 refused: a host speed "
       "among these is failure 5"},
      {{},
       "none of the door's speeds taken (110 150 300 600 1200 2400 4800 9600 19200 38400 "
       "bit/s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedsSeen(c.taken), c.shown);
}

TEST_F(SerialCheck, ABadCommandLineGetsTheUsage) {
  // COM1 is /dev/ttyS0 here: should a word slip through, the decoy hears it.
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  const std::vector<std::vector<std::string>> lines = {
      {}, {""}, {"COM1", "fast"}, {"COM1", "14400"}, {"COM1", "-2400"}, {"COM1", "2400", "x"},
  };
  for (const auto& words : lines) {
    out_.str("");
    EXPECT_EQ(CheckPortCommand(words, com_, clock_, out_), 2) << ::testing::PrintToString(words);
    EXPECT_EQ(out_.str().find("Usage: vouchln --check-port COMn|DEVICE [SPEED]\n"), 0u);
  }
  EXPECT_EQ(decoy.Heard(), "");
}

}  // namespace
}  // namespace vl
