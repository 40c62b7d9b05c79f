// The real vouchln on COM1, which a private mount namespace binds to a
// pseudo-terminal; the test holds the far end as the caller's modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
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

class FarEnd {
 public:
  FarEnd() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~FarEnd() { HangUp(); }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int fd() const { return master_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  // Reads until `text` has arrived (or the time is up); returns all so far.
  bool ReadUntil(const std::string& text, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (got.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (n <= 0 && (p.revents & POLLHUP)) return false;
    }
    return true;
  }
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  std::string got;

 private:
  int master_ = -1;
  std::string slave_;
};

class RemoteDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "binding a pseudo-terminal over /dev/ttyS0 needs root";
    if (access("/dev/ttyS0", F_OK) != 0) GTEST_SKIP() << "no /dev/ttyS0 to bind over";
    int st = 0;
    test::Shell("unshare -m true 2>/dev/null", &st);
    if (st != 0) GTEST_SKIP() << "no private mount namespaces here (unshare -m failed)";
    ASSERT_TRUE(far.ok());
  }

  // Starts the door with COM1 bound to the far end's pseudo-terminal. The
  // bind is checked inside the namespace before the door starts.
  std::unique_ptr<Tmux> Start() {
    std::string pts = Quote(far.slave());
    std::string script =
        test::PrivateLocks() + "mount --bind " + pts +
        " /dev/ttyS0 && [ \"$(stat -L -c %t:%T /dev/ttyS0)\" = \"$(stat -L -c %t:%T " + pts +
        ")\" ] || { echo BIND-FAILED; exit 97; }; exec " + Quote(test::Door()) + " " +
        Quote(fx.hostDir);
    auto t = std::make_unique<Tmux>("unshare -m sh -c " + Quote(script), fx.doorDir);
    return t;
  }

  // Waits for the opening question's answer choice; false when the door
  // never asked, `bindFailed` telling whether the bind was the cause.
  bool Asked(Tmux& t, const std::string& marker, bool* bindFailed) {
    if (far.ReadUntil(marker, 10)) return true;
    *bindFailed = t.Text().find("BIND-FAILED") != std::string::npos;
    return false;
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
  FarEnd far;
};

const std::string kBlank21(21, ' ');
const std::string kBlank31(31, ' ');

TEST_F(RemoteDoor, AnsiCallerReceivesExactBytesToACompletedNumber) {
  fx.Write("FIRST.ANS", "\x1b[1;33mFIRST\r\n\xDB\xDB");
  auto t = Start();
  bool bindFailed = false;
  if (!Asked(*t, "/n\x1b[0;31m] ", &bindFailed)) {
    if (bindFailed) GTEST_SKIP() << "the bind did not take effect";
    FAIL() << "no question; caller got: " << far.got << "\nscreen:\n" << t->Text();
  }
  ExpectPort(B2400, false);
  far.Send("y");
  ASSERT_TRUE(far.ReadUntil("(", 5));
  far.Send("4165551234\r");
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
  bool bindFailed = false;
  if (!Asked(*t, "[Y/n] ", &bindFailed)) {
    if (bindFailed) GTEST_SKIP() << "the bind did not take effect";
    FAIL() << "no question; caller got: " << far.got;
  }
  ExpectPort(B19200, true);
  far.Send("\r");
  ASSERT_TRUE(far.ReadUntil("(", 5));
  far.Send("41655512345\r");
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
  bool bindFailed = false;
  if (!Asked(*t, "/n\x1b[0;31m] ", &bindFailed)) {
    if (bindFailed) GTEST_SKIP() << "the bind did not take effect";
    FAIL() << "no question";
  }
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
