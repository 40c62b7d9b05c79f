// The sysop's port check against a scripted modem on a pseudo-terminal: the
// test answers on the master what a modem would, or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/serial/port_check.h"
#include "platform/serial/serial_port.h"
#include "tests/support/decoy_ports.h"
#include "tests/support/far_end.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// Replies by command; a command not in the script gets nothing.
using Script = std::map<std::string, std::string>;

// Each reply starts with the command itself and a CR, as a modem with echo on sends it, so the
// check has to cope with its own words coming back.
const Script kHayes = {
    {"AT", "AT\r\r\nOK\r\n"},
    {"ATI", "ATI\r\r\nVL Test Modem 1.0\r\n\r\nOK\r\n"},
};

// The check runs on the test's thread while a second thread plays the modem on the master side.
// They share stop_ and heard_; heard_ has no lock, so it may be read or cleared only while no
// modem thread runs.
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
    // The thread loops until it sees the flag, so joining without setting it would never return.
    // It also uses the fixture's members and must be gone before they are destroyed.
    stop_ = true;
    if (modem_.joinable()) modem_.join();
    close(hold_);
  }

  // The modem: each command line ending in CR is answered from `script`.
  void Plays(Script script) {
    // The script is captured by value because the thread outlives this call.
    modem_ = std::thread([this, script] {
      std::string line;
      while (!stop_) {
        pollfd p{far_.fd(), POLLIN, 0};
        // The 20 ms limit brings the loop back to look at stop_ even when nothing arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        char c;
        if (read(far_.fd(), &c, 1) != 1) continue;
        heard_ += c;
        if (c != '\r') {
          line += c;
          continue;
        }
        // The line is looked up without its CR, and the whole of it must match: "ATI" does not get
        // the reply to "AT".
        auto it = script.find(line);
        if (it != script.end()) (void)!write(far_.fd(), it->second.data(), it->second.size());
        line.clear();
      }
    });
  }
  // Joins the modem first, so that heard_ is complete and no longer written. That also ends the
  // modem: another check in the same test needs stop_ cleared and a new call of Plays.
  std::string Heard() {
    stop_ = true;
    if (modem_.joinable()) modem_.join();
    return heard_;
  }
  // The name is the last part of the device's path: /dev/pts/5 is locked by LCK..5 in the scratch
  // directory.
  std::string LockFile() const { return locks_ / ("LCK.." + slave_.substr(slave_.rfind('/') + 1)); }

  // The wait for a reply is `seconds` long; silence is reported with that figure, as in "(none in
  // 0.3 s)". Text is added to out_, so a test with several checks empties it in between.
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
  // Built from clock_, names_ and locks_, which must stay declared above it, since members are
  // initialised in the order of their declaration.
  TermiosSerialPort port_{clock_, names_, {locks_.path()}};
  std::ostringstream out_;
};

TEST_F(SerialCheck, AModemThatAnswersIsShownLineByLine) {
  Plays(kHayes);
  ASSERT_EQ(Check(slave_, 10), 0);
  // The whole text is compared, so the order counts too. The reply to ATI has four line ends and
  // an empty line, yet shows as three replies: the echo, the name and OK.
  EXPECT_EQ(out_.str(),
            "Device:  " + slave_ + "\n" + "Lock:    " + LockFile() +
                " (until the check ends)\n"
                "Line:    19200 bit/s, 8 data bits, no parity, 1 stop bit; RTS/CTS off, "
                "XON/XOFF off, CLOCAL on, HUPCL off, raw\n"
                "Modem:   no modem lines (a pseudo-terminal or a virtual port)\n"
                "Sent:    AT\n"
                "Reply:   AT\n"
                "Reply:   OK\n"
                "Sent:    ATI\n"
                "Reply:   ATI\n"
                "Reply:   VL Test Modem 1.0\n"
                "Reply:   OK\n"
                "Fix:     nothing found\n"
                "Note:    No modem lines: the carrier is the far end holding the line open, and "
                "dropping DTR hangs nothing up.\n"
                "Note:    The door hangs up by dropping DTR: store AT&D2&W so that the modem "
                "hangs up when DTR drops.\n");
  // It never dials, and leaves no lock behind.
  EXPECT_EQ(Heard(), "AT\rATI\r");
  // port_ still exists here, so the check itself must have given up the lock, not the port's
  // destructor.
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(SerialCheck, WhatToFixWhenTheModemSaysNothingOrNonsense) {
  struct Case {
    const char* what;
    Script script;
    std::string heard;
    std::string shown;  // each must be in the output
    std::string fix;
  };
  // With no reply at all the check stops after AT. Any bytes, even garbled ones, are enough for it
  // to go on to ATI, which is why the last two cases expect both commands. Unprintable bytes are
  // shown as \x and two hex digits, while the ~ stays as it is.
  const Case cases[] = {
      {"silent",
       {},
       "AT\r",
       "Reply:   (none in 0.3 s)\n",
       "Fix:     No reply to AT: the wrong device, the modem switched off, or a speed it does "
       "not take. Check the device (VOUCHLINE_COMn) and try another speed, as in vouchln "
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out_.str("");
    // Heard ended the last round's modem and left the flag set; a new thread would stop at once
    // without this. That join also matters for Plays, as assigning to a std::thread still running
    // ends the program.
    stop_ = false;
    heard_.clear();
    Plays(c.script);
    // The result is 0 although there is something to fix: it says that the check could be made,
    // not that the modem is well.
    EXPECT_EQ(Check(slave_, 0.3), 0);
    const std::string out = out_.str();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    EXPECT_NE(out.find(c.fix), std::string::npos) << out;
    EXPECT_EQ(out.find("Fix:     nothing found"), std::string::npos) << out;
    EXPECT_EQ(Heard(), c.heard);
  }
}

// The lines a real modem shows, which a pseudo-terminal cannot.
TEST(SerialCheckAdvice, EachLineStateGetsItsFix) {
  // A modem at rest: DSR and CTS on from its side, DTR and RTS on from ours, and no carrier. Each
  // case below adds or clears at most one bit of it.
  const int ok = TIOCM_DSR | TIOCM_CTS | TIOCM_DTR | TIOCM_RTS;
  const std::vector<std::string> okReply = {"AT", "OK"};
  struct Case {
    const char* what;
    std::vector<std::string> at;
    int lines;
    std::vector<std::string> fixes;  // how each begins
  };
  const Case cases[] = {
      {"a modem ready for calls", okReply, ok, {}},
      {"numeric results", {"0"}, ok, {}},
      {"DCD forced on",
       okReply,
       ok | TIOCM_CAR,
       {"DCD is on with no call up: the modem holds it "
        "on. Store AT&C1&W"}},
      {"no DSR", okReply, ok & ~TIOCM_DSR, {"DSR is off"}},
      {"no CTS", okReply, ok & ~TIOCM_CTS, {"CTS is off: with hardware handshake"}},
      {"silent and forced on", {}, ok | TIOCM_CAR, {"No reply to AT", "DCD is on"}},
      {"an error", {"AT", "ERROR"}, ok, {"AT had no OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Advice a = WhatToFix(c.at, c.lines, "COM1");
    // Must stop the test on a mismatch, since the loop below indexes a.fixes by the expected
    // count.
    ASSERT_EQ(a.fixes.size(), c.fixes.size()) << ::testing::PrintToString(a.fixes);
    for (size_t i = 0; i < c.fixes.size(); ++i)
      EXPECT_EQ(a.fixes[i].find(c.fixes[i]), 0u) << a.fixes[i];
    // With modem lines, only the hang-up setting is always worth saying.
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0].find("The door hangs up by dropping DTR: store AT&D2&W"), 0u);
  }
}

TEST_F(SerialCheck, AComPortIsTheDeviceTheDoorWouldUse) {
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  test::TempDir dir;
  const std::string link = dir / "modem";
  std::filesystem::create_symlink(slave_, link);
  DeviceNames names;
  names.Name(3, link);
  // A port of its own, because the fixture's port_ was made with names that hold no COM3.
  TermiosSerialPort port(clock_, names, {locks_.path()});
  Plays(kHayes);
  ASSERT_EQ(CheckPortCommand({"com3", "2400"}, port, clock_, out_), 0);
  const std::string out = out_.str();
  // The first line shows the name as it was given, the second where the link leads, so a wrong
  // link can be seen.
  EXPECT_EQ(out.find("Port:    COM3 is " + link + " (VOUCHLINE_COM3)\nDevice:  " + slave_ + "\n"),
            0u)
      << out;
  EXPECT_NE(out.find("Line:    2400 bit/s, 8 data bits"), std::string::npos) << out;
  EXPECT_NE(out.find("Reply:   VL Test Modem 1.0\n"), std::string::npos) << out;
  EXPECT_EQ(decoy.Heard(), "");
}

TEST_F(SerialCheck, APortThatCannotBeHadSaysWhy) {
  test::Child holder;
  // The PID must belong to a live process, or the lock would count as stale and be taken over.
  // That is why the holder is killed only after the check.
  std::ofstream(LockFile()) << test::LockText(holder.pid());
  const std::string held = slave_ + " locked by PID " + std::to_string(holder.pid()) + " (";
  EXPECT_EQ(Check(slave_, 0.3), 1);
  holder.Kill();
  EXPECT_EQ(out_.str().find("Lock:    " + held), 0u) << out_.str();
  EXPECT_NE(out_.str().find("Cannot open " + slave_ + ": failure 70, " + held), std::string::npos)
      << out_.str();

  out_.str("");
  EXPECT_EQ(Check(locks_ / "ttyUSB9", 0.3), 1);
  EXPECT_EQ(out_.str().find("Cannot open " + locks_ / "ttyUSB9" + ": failure 53, " +
                            locks_ / "ttyUSB9" + ": No such file or directory\n"),
            0u)
      << out_.str();
  // Nothing was sent to the line.
  EXPECT_EQ(Heard(), "");
}

TEST_F(SerialCheck, ABadCommandLineGetsTheUsage) {
  // COM1 is /dev/ttyS0 here: should a word slip through, the decoy hears it.
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  // Where COM1 is given, only the words after it are wrong: 14400 is a number but not a speed the
  // command takes, and a third word is one too many.
  const std::vector<std::vector<std::string>> lines = {
      {}, {""}, {"COM1", "fast"}, {"COM1", "14400"}, {"COM1", "-2400"}, {"COM1", "2400", "x"},
  };
  for (const auto& words : lines) {
    out_.str("");
    // 2 is for a wrong command line, apart from the 1 for a port that cannot be had.
    EXPECT_EQ(CheckPortCommand(words, port_, clock_, out_), 2) << ::testing::PrintToString(words);
    EXPECT_EQ(out_.str().find("Usage: vouchln --check-port COMn|DEVICE [SPEED]\n"), 0u);
  }
  EXPECT_EQ(decoy.Heard(), "");
}

}  // namespace
}  // namespace vl
