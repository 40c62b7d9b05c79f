#include <gtest/gtest.h>

#include "door/callback/dial_back.h"
#include "door/callback/stages.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;

TEST(WaitSeconds, CountsFromTheSecondNearestTheStartAndStopsAtMidnight) {
  struct Case {
    double timeOfDay;
    int n;
    double lasts;
  };
  const Case cases[] = {
      {100.0, 3, 3.0},   {100.2, 3, 2.8},   {100.6, 3, 3.4},
      {100.5, 3, 3.5},  // a half rounds up
      {100.2, 0, 0.0},   {100.6, 0, 0.4},   {100.2, -2, 0.0},
      {86398.0, 1, 1.0}, {86399.0, 1, 1.0},  // 86400 is never read: the wrap to 0 ends it
      {86399.2, 3, 0.8}, {86399.6, 3, 0.4}, {86399.9, 40, 0.1},
  };
  for (const Case& c : cases) {
    DoorHarness h(c.timeOfDay);
    WaitSeconds(h.session, c.n);
    EXPECT_NEAR(h.clock.Monotonic(), c.lasts, 0.002) << c.timeOfDay << " " << c.n;
    // Idle jumps to the end: a paced wait, not a spin.
    EXPECT_LE(h.clock.idleCalls(), 3) << c.timeOfDay << " " << c.n;
  }
}

TEST(WaitSeconds, TheCarrierWatchRunsBetweenPolls) {
  DoorHarness h(100.2);
  h.session.call().secondsLeft = 100;
  h.session.EnableWatch();
  WaitSeconds(h.session, 3);
  // The beat falls on whole seconds: 101, 102 and 103, the last one at the
  // boundary that ends the wait.
  EXPECT_EQ(h.session.call().secondsLeft, 97);
  EXPECT_NE(h.local().RowTrimmed(25).find("Time:  00:01:43"), std::string::npos);

  DoorHarness lost(100.0);
  lost.session.call().secondsLeft = 100;
  lost.session.EnableWatch();
  lost.line.HangUp(1.5);
  try {
    WaitSeconds(lost.session, 3);
    ADD_FAILURE() << "the wait outlived the carrier";
  } catch (const DoorEnd& e) {
    EXPECT_EQ(e.why, DoorEnd::Why::kCarrierLost);
  }
  EXPECT_NEAR(lost.clock.Monotonic(), 2.0, 0.002);
}

TEST(WaitForCarrier, TestsTheCarrierUntilTheTimeIsUp) {
  struct Case {
    const char* what;
    double timeOfDay;
    int seconds;
    bool carrierAtStart;
    double answerAfter;  // negative: nobody answers
    bool connected;
    double lasts;
  };
  const Case cases[] = {
      {"answered in time", 100.2, 40, false, 6, true, 6.0},
      {"answered too late", 100.2, 5, false, 6, false, 4.8},
      {"no answer", 100.0, 40, false, -1, false, 40.0},
      {"0 s, start rounded up", 100.6, 0, false, 0.3, true, 0.3},
      {"0 s, at most half a second", 100.6, 0, false, -1, false, 0.4},
      {"0 s, start rounded down: no test", 100.2, 0, true, -1, false, 0.0},
      {"negative: no test", 100.6, -1, true, -1, false, 0.0},
      {"carrier already there", 100.2, 5, true, -1, true, 0.0},
      {"midnight ends it", 86399.2, 40, false, 3, false, 0.8},
  };
  for (const Case& c : cases) {
    const double settle = 0.3;
    DoorHarness h(c.timeOfDay - (c.carrierAtStart ? 0 : settle));
    if (!c.carrierAtStart) {
      // Hang up, then dial a callee who answers (or not) after a while.
      h.line.SetDtr(false);
      h.clock.Advance(settle);
      h.line.SetDtr(true);
      ASSERT_TRUE(h.line.CarrierLost());
      h.line.SetCallee("5551234", {c.answerAfter >= 0, c.answerAfter, -1, {}});
      h.line.SendText("ATDT 5551234\r\n");
    }
    double start = h.clock.Monotonic();
    EXPECT_EQ(WaitForCarrier(h.session, c.seconds), c.connected) << c.what;
    EXPECT_NEAR(h.clock.Monotonic() - start, c.lasts, 0.06) << c.what;
  }
}

}  // namespace
}  // namespace vl
