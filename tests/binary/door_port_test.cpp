// The real vouchln on a port in a private mount namespace: a pseudo-terminal
// bound over /dev/ttyS0, the test holding its far end as the caller's modem.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

const std::string kQuestionEnd = "/n\x1b[0;31m] ";

class PortDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
  }

  // The door with /dev/ttyS0 bound to `far`; `before` runs first in the
  // namespace.
  std::unique_ptr<Tmux> Start(test::FarEnd& far, const std::string& before = "") {
    std::string inner = test::BindPort(far.slave()) + before + "exec " + Quote(test::DoorBinary()) +
                        " " + Quote(fx.hostDir);
    return std::make_unique<Tmux>(test::ReportingCommand("unshare -m ", inner, pidFile),
                                  fx.doorDir);
  }

  // Waits for the opening question; skips when the bind did not take.
  void AwaitQuestion(Tmux& t, test::FarEnd& far) {
    if (far.ReadUntil(kQuestionEnd)) return;
    if (t.Text().find("BIND-FAILED") != std::string::npos)
      GTEST_SKIP() << "the bind did not take effect";
    FAIL() << "no question; the caller got: " << far.got << "\nscreen:\n" << t.Text();
  }

  HostFixture fx;
  const std::string pidFile = fx.root + "door.pid";
};

TEST_F(PortDoor, ACallerWhoReadsLateStillGetsTheLastBytes) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    auto t = Start(far);
    AwaitQuestion(*t, far);
    if (HasFatalFailure() || IsSkipped()) return;
    const size_t asked = far.got.find(kQuestionEnd) + kQuestionEnd.size();
    ASSERT_TRUE(far.Send("n"));
    // The door is gone before the far end reads its answer.
    ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
    far.Drain(0.5);
    EXPECT_EQ(far.got.substr(asked), "\x1b[1;37mNo\r\n");
  }
}

}  // namespace
}  // namespace vl
