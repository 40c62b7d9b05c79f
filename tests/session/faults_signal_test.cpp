// SIGHUP or SIGTERM (the flag their handler sets) in every stage of a whole
// remote call: the door ends at the next step boundary, sends nothing more,
// drops no DTR, closes the port and restores the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/signals.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::FaultDoor;
using test::HostFixture;
using test::Progress;

struct SignalPoint {
  const char* stage;
  const char* sent;  // once this text has gone out for the `nth` time ...
  int nth;
  double after;   // ... the signal comes this long after
  bool watchOn;   // the carrier watch at that moment
  Progress done;  // the board afterwards
};

const SignalPoint kPoints[] = {
    {"opening question", "continue? ", 1, 0.2, true, {}},
    {"phone number entry", "(", 1, 0.2, true, {}},
    {"password entry", "PW: ", 1, 0.2, true, {}},
    {"password confirmation", "verification: ", 1, 0.2, true, {}},
    {"disconnect question", "go on? ", 1, 0.2, true, {}},
    {"pause before the hang-up", "Disconnecting...", 1, 1.5, true, {}},
    {"hang-up", "+++ATH0", 1, 1.0, false, {}},
    {"wait for the callback", "ATDT", 1, 3.0, false, {}},
    {"pause before WELCOME", "ATDT", 1, 7.0, true, {}},
    {"password check", "PW: ", 2, 0.05, true, {}},
    {"summary", "[SPACE]", 1, 0.05, true, {1, 1, 1, 0}},
};

class EndSignal : public ::testing::Test {
 protected:
  void TearDown() override { endSignal = 0; }
};

TEST_F(EndSignal, EndsTheDoorInEveryStageAndLeavesTheLineAlone) {
  for (const SignalPoint& p : kPoints) {
    SCOPED_TRACE(p.stage);
    endSignal = 0;
    HostFixture fx;
    test::MailingBoard(fx);
    const test::BbsFiles start = test::ReadBbs(fx);
    FaultDoor d;
    test::SuccessfulCall(d.line);
    bool scheduled = false;
    double signalAt = -1;
    size_t sendsAtSignal = 0;
    int dtrDropsAtSignal = 0;
    bool watchAtSignal = false;
    d.clock.onRead = [&](long) {
      if (scheduled) return;
      long seen = std::count_if(d.line.sends.begin(), d.line.sends.end(),
                                [&](const auto& s) { return s.find(p.sent) != std::string::npos; });
      if (seen < p.nth) return;
      scheduled = true;
      d.virt.Schedule(p.after, [&] {
        endSignal = 1;
        signalAt = d.virt.Monotonic();
        sendsAtSignal = d.line.sends.size();
        dtrDropsAtSignal = d.line.dtrDrops;
        watchAtSignal = d.session.watchEnabled();
      });
    };
    ASSERT_EQ(d.Run(fx), 0);
    ASSERT_GE(signalAt, 0) << "the door ended before the signal";
    EXPECT_EQ(watchAtSignal, p.watchOn) << "not the stage meant";
    EXPECT_LT(d.virt.Monotonic() - signalAt, 0.01);
    EXPECT_EQ(d.line.sends.size(), sendsAtSignal) << "sent after the signal";
    EXPECT_EQ(d.line.dtrDrops, dtrDropsAtSignal);
    ASSERT_FALSE(d.line.log.empty());
    EXPECT_EQ(d.line.log.back(), "close");
    EXPECT_EQ(std::count(d.line.log.begin(), d.line.log.end(), "close"), 1);
    EXPECT_EQ(d.line.dtr, 1);
    EXPECT_GE(d.console.restores, 1);
    EXPECT_FALSE(d.CarrierLostShown());
    EXPECT_EQ(d.console.transcript().find("fatal error"), std::string::npos);
    const test::BbsFiles now = test::ReadBbs(fx);
    EXPECT_EQ(test::ProgressOf(now, start, test::VerifiedBbs(fx, start)), p.done);
  }
}

}  // namespace
}  // namespace vl
