// A caller whose keys never stop: at every prompt the local screen is
// still drawn and the status line keeps its beat, and the time limit still
// ends the door. Keys reach the door as fast as it takes them, each a
// little later on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "door/terminal/input.h"
#include "tests/support/fake_console.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::HostFixture;

// The caller's line with a byte always waiting.
class FloodLine : public test::SimLine {
 public:
  FloodLine(VirtualClock& clock, char key, double gap)
      : SimLine(clock), clock_(clock), key_(key), gap_(gap) {}
  bool DataWaiting() override { return true; }
  uint8_t ReadByte() override {
    clock_.Advance(gap_);
    ++taken;
    return static_cast<uint8_t>(key_);
  }
  long taken = 0;

 private:
  VirtualClock& clock_;
  char key_;
  double gap_;
};

// With input always waiting, every wait ends at once, as poll(2) ends it.
class FloodClock : public Clock {
 public:
  explicit FloodClock(VirtualClock& v) : v_(v) {}
  double TimeOfDay() override { return v_.TimeOfDay(); }
  double Monotonic() override { return v_.Monotonic(); }
  Date Today() override { return v_.Today(); }
  void Idle(double) override { v_.Advance(1e-6); }
  void Sleep(double seconds) override { v_.Sleep(seconds); }
  void WakeOn(int) override {}
  void StopWakingOn(int) override {}

 private:
  VirtualClock& v_;
};

// The time the status line showed, row 25.
std::string StatusTime(const Screen& screen) {
  const std::string row = screen.RowText(25);
  const size_t at = row.find("Time:  ");
  return at == std::string::npos ? "" : row.substr(at + 7, 8);
}

TEST(KeyFlood, TheStatusLineKeepsItsBeatWhateverTheLineBrings) {
  struct Prompt {
    const char* what;
    char key;
    std::function<void(Session&)> wait;
  };
  const Prompt prompts[] = {
      {"the password", 'x', [](Session& s) { InputLine(s, 15); }},
      {"the space bar", 'x', [](Session& s) { PressSpace(s); }},
      {"a yes or no", 'x', [](Session& s) { AskYesNo(s, true); }},
  };
  constexpr int kSecondsLeft = 5;
  for (const Prompt& p : prompts) {
    SCOPED_TRACE(p.what);
    HostFixture fx;
    VirtualClock clock;
    test::FakeConsole console(clock);
    // 100,000 keys a second.
    FloodLine line(clock, p.key, 1e-5);
    FloodClock flooded(clock);
    Session s(flooded, console, line);
    test::ReadyForStage(s, fx, {.secondsLeft = kSecondsLeft});
    s.EnableWatch();
    std::set<std::string> shown;
    console.onPresent = [&](const Screen& screen) { shown.insert(StatusTime(screen)); };
    DoorEnd::Why why = DoorEnd::Why::kNormal;
    try {
      p.wait(s);
    } catch (const DoorEnd& e) {
      why = e.why;
    }
    EXPECT_EQ(why, DoorEnd::Why::kTimeUp);
    // Nearly all of them taken: a wait costs a microsecond.
    EXPECT_GT(line.taken, kSecondsLeft * 90000L) << line.taken;
    // One time a second drawn, none left out.
    shown.erase("");
    EXPECT_GE(shown.size(), static_cast<size_t>(kSecondsLeft - 1)) << console.presents;
  }
}

}  // namespace
}  // namespace vl
