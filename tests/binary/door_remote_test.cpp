// The real vouchln on COM1, which a private mount namespace binds to a
// pseudo-terminal; the test holds the far end as the caller's modem.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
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

TEST_F(RemoteDoor, FarEndHangingUpEndsTheDoorWithinASecond) {
  auto t = Start();
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(*t, far, "/n\x1b[0;31m] "));
  if (IsSkipped()) return;
  auto start = std::chrono::steady_clock::now();
  far.HangUp();
  ASSERT_TRUE(t->WaitFor("[exit 0]", 5)) << t->Text();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 1.6);
  EXPECT_NE(t->Text().find("RETURN TO BBS"), std::string::npos) << t->Text();
  EXPECT_NE(t->Text().find("CA"), std::string::npos);
}

}  // namespace
}  // namespace vl
