// The real vouchln on COM1, which a private mount namespace binds to a
// pseudo-terminal; the test holds the far end as the caller's modem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_listener.h"
#include "tests/support/modem_lines.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class RemoteDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(far.ok());
  }

  // Starts the door with COM1 bound to the far end's pseudo-terminal. The
  // bind is checked inside the namespace before the door starts.
  std::unique_ptr<Tmux> Start() {
    return std::make_unique<Tmux>(
        test::InPrivateMounts(test::BindPort(far.slave()) + "exec " + Quote(test::Door()) + " " +
                              Quote(fx.hostDir)),
        fx.doorDir);
  }

  // The caller's keys from the opening question to "y" at "go on? ";
  // `from` is left just past that prompt in what the caller got.
  void TypeUpToTheDialBack(size_t* from) {
    const struct {
      const char* prompt;
      const char* keys;
    } call[] = {{"", "y"},
                {"(", "4165551234\r"},
                {"PW: ", "Secret\r"},
                {"verification: ", "Secret\r"},
                {"go on? ", "y"}};
    for (const auto& step : call) {
      ASSERT_TRUE(far.ReadUntil(step.prompt, 10, *from)) << step.prompt << "\n" << far.got;
      *from = far.got.find(step.prompt, *from) + 1;
      ASSERT_TRUE(far.Send(step.keys));
    }
  }

  void ExpectPort(speed_t speed, bool crtscts) {
    termios tio{};
    ASSERT_EQ(tcgetattr(far.fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, crtscts);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
  }

  HostFixture fx;
  test::FarEnd far;
};

const std::string kBlank21(21, ' ');
const std::string kBlank31(31, ' ');

TEST_F(RemoteDoor, AnsiCallerReceivesExactBytesToACompletedNumber) {
  fx.Write("FIRST.ANS", "\x1b[1;33mFIRST\r\n\xDB\xDB");
  auto t = Start();
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(*t, far, "/n\x1b[0;31m] "));
  if (IsSkipped()) return;
  ExpectPort(B2400, false);
  ASSERT_TRUE(far.Send("y"));
  ASSERT_TRUE(far.ReadUntil("(", 5));
  ASSERT_TRUE(far.Send("4165551234\r"));
  ASSERT_TRUE(far.ReadUntil("3\x1b[1;37m4", 5));
  std::string expected =
      "\x1b[2J\r\n"
      "\x1b[1;33mFIRST\r\n\xDB\xDB\r\n"
      " \r\n"
      "\x1b[1;34m" +
      kBlank21 +
      "Do you wish to continue? "
      "\x1b[0;31m[\x1b[1;31mY\x1b[0;31m/n\x1b[0;31m] "
      "\x1b[1;37mYes\r\n"
      "\x1b[1;33mPHONE screen\x1b[0m\r\n"
      "\x1b[1;36m" +
      kBlank31 +
      "("
      "\x1b[1;37m4\x1b[1;37m1\x1b[1;37m6\x1b[1;36m) "
      "\x1b[1;37m5\x1b[1;37m5\x1b[1;37m5\x1b[1;36m-"
      "\x1b[1;37m1\x1b[1;37m2\x1b[1;37m3\x1b[1;37m4";
  EXPECT_EQ(far.got.substr(0, expected.size()), expected);
  far.HangUp();
  EXPECT_EQ(t->WaitExit(10), 0);
}

TEST_F(RemoteDoor, PlainCallerAndHardwareFlowControl) {
  fx.host.bytes[HostConfig::kAnsiFlag] = 0;
  fx.host.bytes[HostConfig::kHandshakeFlag] = 1;
  fx.host.bytes[HostConfig::kLockedRateCode] = 8;
  fx.WriteHost();
  auto t = Start();
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(*t, far, "[Y/n] "));
  if (IsSkipped()) return;
  ExpectPort(B19200, true);
  ASSERT_TRUE(far.Send("\r"));
  ASSERT_TRUE(far.ReadUntil("(", 5));
  ASSERT_TRUE(far.Send("41655512345\r"));
  ASSERT_TRUE(far.ReadUntil("1234", 5));
  std::string expected =
      "\x0c\r\n"
      "FIRST screen\r\n"
      " \r\n" +
      kBlank21 +
      "Do you wish to continue? [Y/n] Yes\r\n"
      "PHONE screen\r\n" +
      kBlank31 + "(416) 555-1234";
  EXPECT_EQ(far.got.substr(0, expected.size()), expected);
  far.HangUp();
  EXPECT_EQ(t->WaitExit(10), 0);
}

// The far end closing a pseudo-terminal is a lost carrier, seen with no
// byte to read. How soon the watch sees it is timed on the virtual clock
// (CarrierLoss); a busy machine would make a stopwatch here say nothing.
TEST_F(RemoteDoor, FarEndHangingUpEndsTheDoor) {
  auto t = Start();
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(*t, far, "/n\x1b[0;31m] "));
  if (IsSkipped()) return;
  far.HangUp();
  ASSERT_TRUE(t->WaitFor("[exit 0]", 60)) << t->Text();
  // Behind the status line, the message runs on into the next row.
  std::string rows = t->Text();
  rows.erase(std::remove(rows.begin(), rows.end(), '\n'), rows.end());
  EXPECT_NE(rows.find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos) << t->Text();
}

// A pseudo-terminal has no modem lines: a whole call reaches the dial-back
// as on a modem, which then gives up at once, sending nothing more, and the
// log and the terminal say why.
TEST_F(RemoteDoor, ALineWithoutModemLinesGivesUpTheDialBackAtOnceAndSaysWhy) {
  const std::string sock = fx.root + "log";
  test::LogListener daemon(sock);
  ASSERT_TRUE(daemon.bound());
  ASSERT_EQ(mkdir((fx.root + "ns").c_str(), 0755), 0);
  Tmux t(test::InPrivateMounts(test::BindLog(sock, fx.root + "ns") + "touch /dev/ttyS0 && " +
                               test::BindPort(far.slave()) + "exec " + Quote(test::Door()) + " " +
                               Quote(fx.hostDir)),
         fx.doorDir);
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(t, far, "/n\x1b[0;31m] "));
  if (IsSkipped()) return;
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(TypeUpToTheDialBack(&from));
  ASSERT_EQ(t.WaitExit(30), 0) << t.Text();
  ASSERT_TRUE(far.WaitHangUp(10));
  // Nothing after the last word the caller sees from a modem line either.
  EXPECT_TRUE(far.got.ends_with("\x0c\r\n\x1b[1;32mDisconnecting...")) << far.got;
  EXPECT_EQ(far.got.find("+++"), std::string::npos);
  EXPECT_EQ(far.got.find("ATDT"), std::string::npos);

  const std::string why =
      "dial-back given up: the line has no modem lines (DTR and DCD), so the door can neither "
      "hang up nor see the call back";
  const std::string screen = t.JoinedText();
  EXPECT_NE(screen.find("vouchln: " + why + "\n[exit 0]"), std::string::npos) << screen;

  std::string log;
  for (const std::string& l : daemon.Drain()) log += l.substr(l.find("]: ") + 3) + "\n";
  for (const std::string& line :
       {std::string("COM1 /dev/ttyS0 has no modem lines (DTR and DCD): the door can neither "
                    "hang up nor see a call back on it, so a dial-back there gives up at once\n"),
        why + "\n", std::string("call ended: gave up dialling, ")}) {
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "twice: " << line << log;
  }
  EXPECT_EQ(log.find("AT&D2"), std::string::npos) << log;
  EXPECT_EQ(log.find("dial-back attempt"), std::string::npos) << log;
}

// The same call on a line with modem lines: the door drops DTR (the modem
// hangs up), sends the hang-up and dial commands, and the callee who
// answers is verified.
TEST_F(RemoteDoor, ALineWithModemLinesHangsUpDialsAndVerifiesTheCallee) {
  test::ModemLines modem;
  Tmux t(modem.Env() + test::InPrivateMounts(test::BindPort(far.slave()) + "exec " +
                                             Quote(test::Door()) + " " + Quote(fx.hostDir)),
         fx.doorDir);
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(t, far, "/n\x1b[0;31m] "));
  if (IsSkipped()) return;
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(TypeUpToTheDialBack(&from));
  ASSERT_TRUE(far.ReadUntil("Disconnecting...", 10, from)) << far.got;
  const size_t disconnect = far.got.find("Disconnecting...", from);
  // DTR three seconds down, the command, four seconds, the dial.
  ASSERT_TRUE(far.ReadUntil("ATDT 5551234\r\n", 30, disconnect)) << far.got << t.Text();
  EXPECT_EQ(far.got.substr(disconnect), "Disconnecting...+++ATH0\r\nATDT 5551234\r\n");
  EXPECT_FALSE(modem.CarrierUp()) << "DTR never dropped";
  EXPECT_EQ(modem.Dtr(), 1) << "DTR left down";
  modem.Carrier(true);
  ASSERT_TRUE(far.ReadUntil("WELCOME screen", 10, disconnect)) << far.got;
  const size_t welcome = far.got.find("WELCOME screen");
  ASSERT_TRUE(far.ReadUntil("PW: ", 10, welcome));
  ASSERT_TRUE(far.Send("SECRET\r"));
  ASSERT_TRUE(far.ReadUntil("[SPACE]", 10, welcome)) << far.got;
  ASSERT_TRUE(far.Send(" "));
  ASSERT_TRUE(far.ReadUntil("\x1b[2J\r\n", 10, welcome)) << far.got;
  EXPECT_EQ(t.WaitExit(30), 0) << t.Text();
  // The person called back gets, byte for byte: the greeting, the masked
  // password, the summary of the upgraded account, the pause erased and
  // the clear; then the door ends without a byte more.
  const std::string label = "\x1b[0;35m" + std::string(26, ' ');
  const std::string callee =
      "WELCOME screen\x1b[0m\r\n \r\n"
      "\x1b[1;37m" +
      std::string(33, ' ') + "PW: \x1b[1;37m******" +
      " \r\n"
      "\x1b[1;33mVERIFY screen\x1b[0m\r\n \r\n \r\n" +
      label + "Time ----------- \x1b[1;35m60 minutes\r\n" + label +
      "Security ------- \x1b[1;35m10/5\r\n" + label +
      "UL/DL Ratio ---- \x1b[1;35m1:3\r\n \r\n"
      "\x1b[1;34mPlease press \x1b[0;31m[SPACE]" +
      std::string(22, '\b') + std::string(20, ' ') + "\x1b[2J\r\n";
  EXPECT_EQ(far.got.substr(welcome), callee);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
  EXPECT_EQ(t.Text().find("modem lines"), std::string::npos) << t.Text();
}

}  // namespace
}  // namespace vl
