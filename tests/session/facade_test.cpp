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
    {"Send", [](Session& s) { s.terminal().Send("#"); }},
    {"PollKey", [](Session& s) { s.PollKey(); }},
    {"SetDtr", [](Session& s) { s.SetDtr(false); }},
    {"SetSendMode", [](Session& s) { s.SetSendMode(SendMode::kAlwaysWait); }},
    {"CarrierLost", [](Session& s) { s.CarrierLost(); }},
    {"FlushInput", [](Session& s) { s.FlushInput(); }},
    {"LocalWrite", [](Session& s) { s.terminal().LocalWrite("#"); }},
    {"LocalLine", [](Session& s) { s.terminal().LocalLine("#"); }},
    {"LocalColor", [](Session& s) { s.terminal().LocalColor(4); }},
    {"LocalClear", [](Session& s) { s.terminal().LocalClear(); }},
    {"LocalEdit",
     [](Session& s) { s.terminal().LocalEdit([](Screen& screen) { screen.PutGlyph('#'); }); }},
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

// A harness whose program runner only counts its runs.
struct Probe {
  Probe() {
    h.session.BindRunner([this](const std::vector<std::string>&, const RunHooks&) {
      ++runs;
      return RunResult{};
    });
  }
  Probe(const Probe&) = delete;
  // The end the operation met; a failure when it met none.
  DoorEnd::Why EndOf(const Operation& op) {
    try {
      op.call(h.session);
      ADD_FAILURE() << op.name << " did not end the door";
    } catch (const DoorEnd& e) {
      return e.why;
    }
    return DoorEnd::Why::kNormal;
  }
  DoorHarness h;
  int runs = 0;
};

TEST_F(SessionBoundary, APendingSignalEndsTheDoorBeforeTheDevice) {
  for (const Operation& op : kOperations) {
    Probe p;
    p.h.line.Type("r");
    p.h.clock.Advance(0.01);
    p.h.console.Type("l");
    endSignal = 1;
    DoorEnd::Why why = p.EndOf(op);
    endSignal = 0;
    EXPECT_EQ(why, DoorEnd::Why::kSignal) << op.name;
    EXPECT_TRUE(p.h.line.log.empty()) << op.name;
    EXPECT_EQ(p.h.line.pendingInput(), 1u) << op.name;
    EXPECT_EQ(p.h.console.PollKey(), "l") << op.name;
    EXPECT_TRUE(p.h.console.transcript().empty()) << op.name;
    EXPECT_EQ(p.h.local().At(1, 1).ch, ' ') << op.name;
    EXPECT_EQ(p.runs, 0) << op.name;
  }
}

TEST_F(SessionBoundary, ADueSecondFindsTheCallerGoneBeforeTheDevice) {
  for (const Operation& op : kOperations) {
    Probe p;
    Session& s = p.h.session;
    s.call().callerName = "JOHN DOE";
    s.call().secondsLeft = 100;
    s.EnableWatch();
    p.h.line.HangUp();
    p.h.clock.Advance(1.0);
    EXPECT_EQ(p.EndOf(op), DoorEnd::Why::kCarrierLost) << op.name;
    EXPECT_EQ(s.call().secondsLeft, 99) << op.name;
    EXPECT_TRUE(p.h.line.sent.empty()) << op.name;
    EXPECT_EQ(p.h.line.dtr, 1) << op.name;
    EXPECT_EQ(p.h.console.transcript().find('#'), std::string::npos) << op.name;
    EXPECT_NE(p.h.console.transcript().find("CARRIER LOST!!"), std::string::npos) << op.name;
    EXPECT_EQ(p.runs, 0) << op.name;
  }
}

// The run's own operations come before the first step or after the last,
// when a pending end signal must not cut the end steps short: each does its
// work and ends nothing.
TEST_F(SessionBoundary, TheRunsDeviceOperationsAreNoStep) {
  struct LifeCycle {
    const char* name;
    std::function<void(Session&)> call;
    std::function<bool(DoorHarness&)> done;
  };
  const LifeCycle cases[] = {
      {"OpenLine",
       [](Session& s) {
         s.OpenLine({2, 19200, Handshake::kHardware});
       },
       [](DoorHarness& h) {
         return h.line.isOpen && h.line.openPort == 2 && h.line.openSpeed == 19200 &&
                h.line.openHandshake == 2 && h.line.watchMode == 1;
       }},
      {"CloseLine", [](Session& s) { s.CloseLine(); },
       [](DoorHarness& h) { return h.line.log == std::vector<std::string>{"close"}; }},
      {"RestoreConsole", [](Session& s) { s.RestoreConsole(); },
       [](DoorHarness& h) { return h.console.presents == 1 && h.console.restores == 1; }},
      {"DrawLocal", [](Session& s) { s.DrawLocal([](Screen& sc) { sc.PutGlyph('#'); }); },
       [](DoorHarness& h) { return h.local().At(1, 1).ch == '#'; }},
  };
  for (const LifeCycle& c : cases) {
    DoorHarness h;
    endSignal = 1;
    EXPECT_NO_THROW(c.call(h.session)) << c.name;
    endSignal = 0;
    EXPECT_TRUE(c.done(h)) << c.name;
  }
}

// A session without a line: nothing reaches the port the session was made
// with, the carrier is always there and only local keys come in.
TEST(LocalSession, BindsTheNullPort) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  DoorHarness h;
  h.session.call().host = fx.host;
  StartSession(h.session);
  ASSERT_TRUE(h.session.call().localMode);
  h.line.Type("r");
  h.clock.Advance(0.01);
  h.line.HangUp();
  h.clock.Advance(0.01);
  h.console.Type("l");
  EXPECT_EQ(h.session.PollKey(), "l");
  EXPECT_EQ(h.session.PollKey(), "");
  EXPECT_FALSE(h.session.CarrierLost());
  h.session.terminal().Send("x");
  h.session.SetDtr(false);
  h.session.SetSendMode(SendMode::kAlwaysWait);
  h.session.FlushInput();
  EXPECT_FALSE(h.line.everOpened);
  EXPECT_TRUE(h.line.sent.empty());
  EXPECT_EQ(h.line.dtr, 1);
  EXPECT_EQ(h.line.pendingInput(), 1u);
}

// A console bound in place of the terminal takes the whole local side: no
// key of the terminal's comes in, nothing is drawn there, until it is bound
// back.
TEST(SessionBinding, ANullConsoleTakesTheLocalSide) {
  DoorHarness h;
  h.console.Type("l");
  h.session.BindNullConsole();
  EXPECT_EQ(h.session.PollKey(), "");
  h.session.terminal().LocalWrite("#");
  h.session.Idle(0);
  EXPECT_TRUE(h.console.transcript().empty());
  EXPECT_EQ(h.console.presents, 0);
  h.session.BindConsole(h.console);
  EXPECT_EQ(h.session.PollKey(), "l");
}

}  // namespace
}  // namespace vl
