// The carrier lost at every step boundary of a whole remote call: the door
// ends within a second (or, in the dial-back's watch-off window, once the
// watch is back on), closes the port without a DTR drop of its own, and the
// board holds exactly the steps done before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::BbsFiles;
using test::FaultDoor;
using test::HostFixture;
using test::Progress;

const Progress kEverything{1, 1, 1, 1, false};

// One clock read of the undisturbed call.
struct Boundary {
  double at = 0;
  bool watchOn = false;
  bool partyOnLine = false;
  bool stepBoundary = false;  // a read of the monotonic clock
  Progress done;
  int dtrDrops = 0;
  size_t sends = 0;
};

struct Baseline {
  std::vector<Boundary> boundaries;  // index = read number - 1
};

class CarrierLoss : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto fx = std::make_unique<HostFixture>();
    test::MailingBoard(*fx);
    auto d = std::make_unique<FaultDoor>();
    test::SuccessfulCall(d->line);
    base_ = new Baseline;
    const BbsFiles start = test::ReadBbs(*fx);
    const BbsFiles verified = test::VerifiedBbs(*fx, start);
    d->clock.onRead = [&](long) {
      base_->boundaries.push_back({d->virt.Monotonic(), d->session.watchEnabled(),
                                   d->line.onLine() != nullptr, d->clock.monotonicRead,
                                   test::ProgressOf(test::ReadBbs(*fx), start, verified),
                                   d->line.dtrDrops, d->line.sends.size()});
    };
    ASSERT_EQ(d->Run(*fx), 0);
    // The call itself must have gone through, or there is nothing to cut.
    ASSERT_EQ(test::ReadBbs(*fx), verified);
    ASSERT_EQ(d->line.dtrDrops, 1);
    ASSERT_FALSE(d->CarrierLostShown());
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  // This run's board, measured against its own start.
  struct Run {
    HostFixture fx;
    BbsFiles start, verified;
    Run() {
      test::MailingBoard(fx);
      start = test::ReadBbs(fx);
      verified = test::VerifiedBbs(fx, start);
    }
    Progress Now() const { return test::ProgressOf(test::ReadBbs(fx), start, verified); }
  };

  // The board is always a prefix of the verification's steps.
  static void ExpectConsistent(const Progress& p) {
    EXPECT_FALSE(p.temp) << "TEMP.TXT left behind";
    EXPECT_NE(p.user, -1) << "USER.SL2 half upgraded";
    EXPECT_NE(p.config, -1) << "CONFIG.SL2 changed beyond its time limit";
    EXPECT_NE(p.verify, -1);
    EXPECT_NE(p.mail, -1);
    EXPECT_TRUE(p.config <= p.user) << "CONFIG.SL2 upgraded before USER.SL2";
    EXPECT_TRUE(p.verify <= p.config) << "VERIFY.SL2 record before the upgrade";
    EXPECT_TRUE(p.mail <= p.verify) << "mail before the VERIFY.SL2 record";
  }

  static void ExpectPortClosedOnce(const test::SimLine& line) {
    ASSERT_FALSE(line.log.empty());
    EXPECT_EQ(line.log.back(), "close");
    EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "close"), 1);
    EXPECT_FALSE(line.isOpen);
    EXPECT_EQ(line.dtr, 1) << "DTR left down";
  }

  static Baseline* base_;
};

Baseline* CarrierLoss::base_ = nullptr;

TEST_F(CarrierLoss, TheUndisturbedCallReadsTheClockInEveryStage) {
  // Boundaries with the watch on before the dial-back, in it with the watch
  // off, and with the person called back on line after it.
  const auto& b = base_->boundaries;
  auto count = [&](auto pred) { return std::count_if(b.begin(), b.end(), pred); };
  EXPECT_GT(count([](const Boundary& x) { return x.watchOn && x.dtrDrops == 0; }), 50);
  EXPECT_GT(count([](const Boundary& x) { return !x.watchOn && x.dtrDrops == 1; }), 50);
  EXPECT_GT(count([](const Boundary& x) { return x.watchOn && x.dtrDrops == 1; }), 50);
  // Every step of the upgrade and the mail lies between two boundaries.
  for (const Progress& p :
       {Progress{1, 0, 0, 0, false}, Progress{1, 1, 0, 0, false}, Progress{1, 1, 1, 0, false},
        Progress{1, 1, 1, 0, true}, Progress{1, 1, 1, 1, true}}) {
    EXPECT_TRUE(std::any_of(b.begin(), b.end(), [&](const Boundary& x) { return x.done == p; }))
        << ::testing::PrintToString(p);
  }
}

// The party on line hangs up at boundary k; the clock moves on as it would.
TEST_F(CarrierLoss, HangingUpAtAnyBoundaryEndsTheDoorWithinASecond) {
  const auto& b = base_->boundaries;
  long runs = 0, within = 0, afterWatchOn = 0, wentOn = 0;
  for (long k = 1; k <= static_cast<long>(b.size()); ++k) {
    const Boundary& at = b[static_cast<size_t>(k - 1)];
    if (!at.partyOnLine) continue;
    ++runs;
    Run r;
    FaultDoor d;
    test::SuccessfulCall(d.line);
    double hungUpAt = -1;
    // The watch at each later read: when it was last switched back on, and
    // whether it went off within the second after the hang-up.
    double watchOnAgain = -1;
    bool offWithinASecond = false;
    bool wasOn = true;
    d.clock.onRead = [&](long n) {
      if (n == k) {
        hungUpAt = d.virt.Monotonic();
        d.HangUpNow();
      }
      if (hungUpAt < 0) return;
      bool on = d.session.watchEnabled();
      double now = d.virt.Monotonic();
      if (!on && now <= hungUpAt + 1.0) offWithinASecond = true;
      if (on && !wasOn) watchOnAgain = now;
      wasOn = on;
    };
    ASSERT_EQ(d.Run(r.fx), 0) << k;
    ASSERT_GE(hungUpAt, 0) << k;
    SCOPED_TRACE("boundary " + std::to_string(k) + " at " + std::to_string(hungUpAt) +
                 (at.watchOn ? ", watch on" : ", watch off"));
    EXPECT_NEAR(hungUpAt, at.at, 1e-9) << "the run left the call's course";
    const double endedAt = d.virt.Monotonic();
    const Progress now = r.Now();
    if (!offWithinASecond) {
      EXPECT_LE(endedAt - hungUpAt, 1.0 + 1e-6);
      ++within;
    } else if (d.CarrierLostShown()) {
      ASSERT_GE(watchOnAgain, 0);
      EXPECT_LE(endedAt - watchOnAgain, 1.0 + 1e-6);
      ++afterWatchOn;
    } else {
      // The watch went off before its next second: the dial-back went ahead
      // and the person called back finished the call.
      EXPECT_EQ(now, kEverything);
      EXPECT_NE(d.line.callee(), nullptr);
      ++wentOn;
    }
    ExpectConsistent(now);
    ExpectPortClosedOnce(d.line);
    // Each DTR drop is an attempt's hang-up before its dial.
    EXPECT_EQ(d.line.dtrDrops, d.line.dials);
    if (HasFailure()) break;
  }
  EXPECT_GT(runs, 150);
  // Both rules met: hang-ups with the watch on, and in or just before the
  // window where it is off.
  EXPECT_GT(within, 100);
  EXPECT_GT(wentOn, 0);
  EXPECT_EQ(within + afterWatchOn + wentOn, runs);
}

// The party on line hangs up at boundary k and the watch's second falls due
// there: the door ends at that very boundary, the board as it then stood.
TEST_F(CarrierLoss, TheWatchEndingAtABoundaryKeepsTheStepsDoneBeforeIt) {
  const auto& b = base_->boundaries;
  long runs = 0;
  for (long k = 1; k <= static_cast<long>(b.size()); ++k) {
    const Boundary& at = b[static_cast<size_t>(k - 1)];
    if (!at.partyOnLine || !at.watchOn || !at.stepBoundary) continue;
    ++runs;
    Run r;
    FaultDoor d;
    test::SuccessfulCall(d.line);
    double hungUpAt = -1;
    size_t sendsAtLoss = 0;
    d.clock.onRead = [&](long n) {
      if (n != k) return;
      hungUpAt = d.virt.Monotonic();
      d.HangUpNow();
      sendsAtLoss = d.line.sends.size();
      d.virt.Advance(1.0);
    };
    ASSERT_EQ(d.Run(r.fx), 0) << k;
    SCOPED_TRACE("boundary " + std::to_string(k) + " at " + std::to_string(hungUpAt));
    EXPECT_TRUE(d.CarrierLostShown());
    EXPECT_NEAR(d.virt.Monotonic(), hungUpAt + 1.0, 0.01);
    Progress expected = at.done;
    expected.temp = false;
    const Progress now = r.Now();
    EXPECT_EQ(now, expected);
    ExpectConsistent(now);
    // Nothing reaches the line after the loss, and no DTR drop of its own.
    EXPECT_EQ(d.line.sends.size(), sendsAtLoss);
    EXPECT_EQ(d.line.dtrDrops, at.dtrDrops);
    ExpectPortClosedOnce(d.line);
    if (HasFailure()) break;
  }
  EXPECT_GT(runs, 100);
}

// In the watch-off window the door watches only for the callback's carrier:
// a person who answers and is gone before the door looks is a failed
// attempt; one who hangs up once it has looked is a carrier loss, seen by the
// watch it has switched back on.
TEST_F(CarrierLoss, ACalleeWhoHangsUpIsNoticedOnlyWithTheWatchOn) {
  struct Case {
    double hangUpAfter;  // seconds after answering
    bool connected;      // the door saw the carrier and switched the watch on
  };
  const Case cases[] = {{0.0, false}, {0.01, true}, {0.2, true}, {1.5, true}, {1.9, true}};
  for (const Case& c : cases) {
    HostFixture fx;
    fx.door.dialAttempts = 1;
    fx.door.secondsPerDial = 20;
    test::MailingBoard(fx);
    const BbsFiles start = test::ReadBbs(fx);
    FaultDoor d;
    test::SuccessfulCall(d.line);
    d.line.SetCallee("5551234", {true, 6, c.hangUpAfter, {{"PW: ", "SECRET\r"}}});
    double watchOnAt = -1;
    d.clock.onRead = [&](long) {
      if (watchOnAt < 0 && d.line.dials > 0 && d.session.watchEnabled())
        watchOnAt = d.virt.Monotonic();
    };
    ASSERT_EQ(d.Run(fx), 0);
    SCOPED_TRACE(c.hangUpAfter);
    auto time = [&](const std::string& entry) {
      auto it = std::find(d.line.log.begin(), d.line.log.end(), entry);
      return it == d.line.log.end() ? -1.0
                                    : d.line.logTimes[static_cast<size_t>(it - d.line.log.begin())];
    };
    const double dialledAt = time("dial 5551234");
    const double hungUpAt = time("connect") + c.hangUpAfter;
    ASSERT_GE(dialledAt, 0);
    ASSERT_GE(hungUpAt, dialledAt);
    const double endedAt = d.virt.Monotonic();
    EXPECT_EQ(d.CarrierLostShown(), c.connected);
    if (c.connected) {
      ASSERT_GE(watchOnAt, 0);
      EXPECT_LE(watchOnAt, hungUpAt + 1e-9);
      EXPECT_LE(endedAt - hungUpAt, 1.0 + 1e-6);
    } else {
      // The attempt's time runs out with the watch off; then the door ends.
      EXPECT_GE(endedAt - dialledAt, fx.door.secondsPerDial - 0.5 - 1e-6);
      EXPECT_LE(endedAt - dialledAt, fx.door.secondsPerDial + 0.5 + 1e-6);
    }
    EXPECT_EQ(test::ReadBbs(fx), start);
    ExpectPortClosedOnce(d.line);
    EXPECT_EQ(d.line.dtrDrops, 1);
  }
}

}  // namespace
}  // namespace vl
