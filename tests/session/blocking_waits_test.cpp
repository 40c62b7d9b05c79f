// Every state in which the door waits on something other than the clock
// (a key, a display file that never ends or never comes, a send held by
// CTS, the mail utility): each end signal, the time limit and a lost carrier
// end it from there within the watch's second, on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "door/callback/mail.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/signals.h"
#include "tests/support/fake_console.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"
#include "tests/support/stage_harness.h"
#include "tests/support/step_probe.h"

namespace vl {
namespace {

using Why = DoorEnd::Why;
using test::HostFixture;

constexpr int kSecondsLeft = 3;
// Virtual time that passes at each step boundary once the door waits; with
// the waits' own short slices, the measure of "within the second" is this
// much coarse.
constexpr double kStepTime = 0.25;
constexpr double kSlack = kStepTime + 0.05;

// FIRST.ANS stands for what the sysop linked it to, or is a long file.
enum class Display { kNone, kFifo, kFifoNoWriter, kZero, kLong };

struct World {
  explicit World(Display display, bool local) {
    test::ReadyForStage(s, fx, {.local = local, .secondsLeft = kSecondsLeft});
    s.SetSendMode(SendMode::kDropWithoutCarrier);
    s.EnableWatch();
    // A mail utility that would take ten minutes.
    s.BindRunner([this](const std::vector<std::string>&, const RunHooks& hooks) {
      mailRunning = true;
      for (int slice = 0; slice < 12000; ++slice) {
        virt.Advance(kRunSlice);
        try {
          hooks.tick();
        } catch (...) {
          hooks.afterExit();
          throw;
        }
      }
      return RunResult{true, 0, ""};
    });
    if (display == Display::kNone) return;
    if (display == Display::kLong) {
      // Several reads and sends, and much for the local screen to take
      // while a send waits.
      std::string art;
      while (art.size() < 300000) art += "\x1b[1;34m\xB0\xB1\xB2\xDB\x1b[0m sysop art\r\n";
      fx.Write("FIRST.ANS", art);
      return;
    }
    target = display == Display::kZero ? "/dev/zero" : fx.root + "fifo";
    if (display != Display::kZero) {
      EXPECT_EQ(mkfifo(target.c_str(), 0600), 0);
      // Held open for writing, never written.
      if (display == Display::kFifo) writer = open(target.c_str(), O_RDWR | O_CLOEXEC);
    }
    fx.Remove("FIRST.ANS");
    EXPECT_EQ(symlink(target.c_str(), (fx.doorDir + "FIRST.ANS").c_str()), 0);
  }
  ~World() {
    if (writer >= 0) close(writer);
  }
  bool Reading() const { return !target.empty() && test::OpenHere(target, writer); }

  HostFixture fx;
  VirtualClock virt;
  test::ProbeClock clock{virt};
  test::FakeConsole console{virt};
  test::SimLine line{virt};
  Session s{clock, console, line};
  std::string target;
  int writer = -1;
  bool mailRunning = false;
};

struct State {
  const char* what;
  Display display;
  bool local;
  bool ctsHeld;
  // Whether the door has got into the state yet; null: the port double
  // tells, as the send starts to wait.
  std::function<bool(const World&)> entered;
  // Gets into it; if it ever returns, the door goes on to wait for a key.
  std::function<void(Session&)> enter;
};

const State kStates[] = {
    {"waiting for a key", Display::kNone, false, false, [](const World&) { return true; },
     [](Session& s) { WaitKey(s); }},
    {"display file a FIFO", Display::kFifo, false, false,
     [](const World& w) { return w.Reading(); }, [](Session& s) { ShowFile(s, "FIRST"); }},
    {"display file a FIFO nobody opened", Display::kFifoNoWriter, false, false,
     [](const World& w) { return w.Reading(); }, [](Session& s) { ShowFile(s, "FIRST"); }},
    {"display file /dev/zero", Display::kZero, false, false,
     [](const World& w) { return w.Reading(); }, [](Session& s) { ShowFile(s, "FIRST"); }},
    {"display file a FIFO shown locally", Display::kFifo, true, false,
     [](const World& w) { return w.Reading(); }, [](Session& s) { ShowFile(s, "FIRST"); }},
    {"display file /dev/zero shown locally", Display::kZero, true, false,
     [](const World& w) { return w.Reading(); }, [](Session& s) { ShowFile(s, "FIRST"); }},
    {"a send held by the caller's CTS", Display::kNone, false, true, nullptr,
     [](Session& s) { SendLine(s, "held", pen::kBrightWhite); }},
    {"a long display file held by the caller's CTS", Display::kLong, false, true, nullptr,
     [](Session& s) { ShowFile(s, "FIRST"); }},
    {"the mail utility running", Display::kNone, false, false,
     [](const World& w) { return w.mailRunning; }, [](Session& s) { PostMail(s, "mail\r\n"); }},
};

struct End {
  const char* what;
  int signal;  // 0: none
  Why why;
};

const End kEnds[] = {
    {"SIGTERM", SIGTERM, Why::kSignal},     {"SIGHUP", SIGHUP, Why::kSignal},
    {"SIGINT", SIGINT, Why::kSignal},       {"time up", 0, Why::kTimeUp},
    {"carrier lost", 0, Why::kCarrierLost},
};

class BlockingWaits : public ::testing::Test {
 protected:
  void SetUp() override { InstallEndSignals(); }
  void TearDown() override {
    for (int sig : kEndSignals) std::signal(sig, SIG_DFL);
    endSignal = 0;
  }
};

TEST_F(BlockingWaits, EveryEndComesWithinTheSecondInEveryState) {
  for (const State& st : kStates) {
    for (const End& end : kEnds) {
      if (st.local && end.why == Why::kCarrierLost) continue;
      SCOPED_TRACE(std::string(st.what) + ", " + end.what);
      endSignal = 0;
      World w(st.display, st.local);
      if (st.ctsHeld) w.line.SetCts(false);
      double from = -1;
      auto arrive = [&] {
        if (from >= 0) return;
        from = w.virt.Monotonic();
        if (end.signal != 0) std::raise(end.signal);
        if (end.why == Why::kCarrierLost) w.line.HangUp(0);
      };
      if (!st.entered) w.line.onCtsHold = arrive;
      w.clock.onMonotonic = [&] {
        if (st.entered && st.entered(w)) arrive();
        // Time passes while the door waits there.
        if (from >= 0) w.virt.Advance(kStepTime);
      };
      Why why = Why::kNormal;
      try {
        st.enter(w.s);
        WaitKey(w.s);
        ADD_FAILURE() << "the door went on";
      } catch (const DoorEnd& e) {
        why = e.why;
      }
      w.clock.onMonotonic = nullptr;
      w.line.onCtsHold = nullptr;
      ASSERT_GE(from, 0) << "the state was never reached";
      EXPECT_EQ(why, end.why);
      const double took = w.virt.Monotonic() - from;
      if (end.why == Why::kTimeUp) {
        EXPECT_GE(took, kSecondsLeft - 1.0);
        EXPECT_LE(took, kSecondsLeft + kSlack);
      } else {
        EXPECT_LE(took, 1.0 + kSlack);
      }
    }
  }
}

// /dev/zero as FIRST.ANS is one endless line: it reaches the caller in
// bounded sends, all of it NULs, until the time limit ends the door.
TEST_F(BlockingWaits, DevZeroGoesOutInBoundedSendsUntilTheTimeLimit) {
  World w(Display::kZero, false);
  w.clock.onMonotonic = [&] { w.virt.Advance(0.01); };
  EXPECT_THROW(
      {
        try {
          ShowFile(w.s, "FIRST");
        } catch (const DoorEnd& e) {
          EXPECT_EQ(e.why, Why::kTimeUp);
          throw;
        }
      },
      DoorEnd);
  w.clock.onMonotonic = nullptr;
  EXPECT_GE(w.line.sent.size(), 4u * 65536);
  EXPECT_EQ(w.line.sent.find_first_not_of('\0'), std::string::npos);
  size_t largest = 0;
  for (const std::string& piece : w.line.sends) largest = std::max(largest, piece.size());
  EXPECT_LE(largest, 65536u);
}

}  // namespace
}  // namespace vl
