// The session's operations are the stages' only way to the devices, so each
// of them must be a step boundary: a pending end signal ends the door before
// the device is touched, and a due carrier-watch second runs first.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/signals.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

struct Operation {
  const char* name;
  std::function<void(Session&)> call;
};

const Operation kOperations[] = {
    {"Send", [](Session& s) { s.Send("#"); }},
    {"PollKey", [](Session& s) { s.PollKey(); }},
    {"SetDtr", [](Session& s) { s.SetDtr(0); }},
    {"SetPortCarrierWatch", [](Session& s) { s.SetPortCarrierWatch(0); }},
    {"CarrierPresent", [](Session& s) { s.CarrierPresent(); }},
    {"FlushInput", [](Session& s) { s.FlushInput(); }},
    {"LocalWrite", [](Session& s) { s.LocalWrite("#"); }},
    {"LocalLine", [](Session& s) { s.LocalLine("#"); }},
    {"LocalColor", [](Session& s) { s.LocalColor(4); }},
    {"LocalClear", [](Session& s) { s.LocalClear(); }},
    {"LocalEdit", [](Session& s) { s.LocalEdit([](Screen& screen) { screen.PutGlyph('#'); }); }},
    {"TimeOfDay", [](Session& s) { s.TimeOfDay(); }},
    {"Today", [](Session& s) { s.Today(); }},
    {"Run", [](Session& s) { s.Run({"true"}); }},
    {"Idle", [](Session& s) { s.Idle(0); }},
    {"Pause", [](Session& s) { s.Pause(0); }},
    {"Step", [](Session& s) { s.Step(); }},
};

class SessionBoundary : public ::testing::Test {
 protected:
  void TearDown() override { endSignal = 0; }
};

TEST_F(SessionBoundary, APendingSignalEndsTheDoorBeforeTheDevice) {
  for (const Operation& op : kOperations) {
    DoorHarness h;
    int runs = 0;
    h.session.BindRunner([&](const std::vector<std::string>&, const RunHooks&) {
      ++runs;
      return RunResult{};
    });
    h.line.Type("r");
    h.clock.Advance(0.01);
    h.console.Type("l");
    endSignal = 1;
    DoorEnd::Why why = DoorEnd::Why::kNormal;
    try {
      op.call(h.session);
      ADD_FAILURE() << op.name << " did not end the door";
    } catch (const DoorEnd& e) {
      why = e.why;
    }
    endSignal = 0;
    EXPECT_EQ(why, DoorEnd::Why::kSignal) << op.name;
    EXPECT_TRUE(h.line.log.empty()) << op.name;
    EXPECT_EQ(h.line.pendingInput(), 1u) << op.name;
    EXPECT_EQ(h.console.PollKey(), "l") << op.name;
    EXPECT_TRUE(h.console.transcript().empty()) << op.name;
    EXPECT_EQ(h.local().At(1, 1).ch, ' ') << op.name;
    EXPECT_EQ(runs, 0) << op.name;
  }
}

TEST_F(SessionBoundary, ADueSecondFindsTheCallerGoneBeforeTheDevice) {
  for (const Operation& op : kOperations) {
    DoorHarness h;
    int runs = 0;
    h.session.BindRunner([&](const std::vector<std::string>&, const RunHooks&) {
      ++runs;
      return RunResult{};
    });
    h.session.callerName = "JOHN DOE";
    h.session.secondsLeft = 100;
    h.session.EnableWatch();
    h.line.HangUp();
    h.clock.Advance(1.0);
    DoorEnd::Why why = DoorEnd::Why::kNormal;
    try {
      op.call(h.session);
      ADD_FAILURE() << op.name << " did not end the door";
    } catch (const DoorEnd& e) {
      why = e.why;
    }
    EXPECT_EQ(why, DoorEnd::Why::kCarrierLost) << op.name;
    EXPECT_EQ(h.session.secondsLeft, 99) << op.name;
    EXPECT_TRUE(h.line.sent.empty()) << op.name;
    EXPECT_EQ(h.line.dtr, 1) << op.name;
    EXPECT_EQ(h.console.transcript().find('#'), std::string::npos) << op.name;
    EXPECT_NE(h.console.transcript().find("CARRIER LOST!!"), std::string::npos) << op.name;
    EXPECT_EQ(runs, 0) << op.name;
  }
}

// A session without a line: nothing reaches the port the session was made
// with, the carrier is always there and only local keys come in.
TEST(LocalSession, BindsTheNullPort) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  DoorHarness h;
  h.session.host = fx.host;
  StartSession(h.session);
  ASSERT_EQ(h.session.localMode, 1);
  h.line.Type("r");
  h.clock.Advance(0.01);
  h.line.HangUp();
  h.clock.Advance(0.01);
  h.console.Type("l");
  EXPECT_EQ(h.session.PollKey(), "l");
  EXPECT_EQ(h.session.PollKey(), "");
  EXPECT_TRUE(h.session.CarrierPresent());
  h.session.Send("x");
  h.session.SetDtr(0);
  h.session.SetPortCarrierWatch(0);
  h.session.FlushInput();
  EXPECT_FALSE(h.line.everOpened);
  EXPECT_TRUE(h.line.sent.empty());
  EXPECT_EQ(h.line.dtr, 1);
  EXPECT_EQ(h.line.pendingInput(), 1u);
}

}  // namespace
}  // namespace vl
