// A number list that is a FIFO held open without data, or /dev/zero: the
// screening's reads let every step boundary through, so an end signal, a
// lost carrier or the time limit ends the door there, after a bounded read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "door/callback/stages.h"
#include "platform/signals.h"
#include "tests/support/fake_console.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"
#include "tests/support/stage_harness.h"
#include "tests/support/step_probe.h"

namespace vl {
namespace {

using test::HostFixture;
using test::OpenHere;
using test::ProbeClock;

long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

enum class Kind { kFifo, kZero };

TEST(ListReads, AFifoOrDevZeroListEndsWithTheSession) {
  using Why = DoorEnd::Why;
  struct Case {
    const char* what;
    const char* list;
    Kind kind;
    Why end;
  };
  const Case cases[] = {
      {"GOODNUM.SL2 a FIFO, end signal", "GOODNUM.SL2", Kind::kFifo, Why::kSignal},
      {"GOODNUM.SL2 a FIFO, time up", "GOODNUM.SL2", Kind::kFifo, Why::kTimeUp},
      {"GOODNUM.SL2 a FIFO, carrier lost", "GOODNUM.SL2", Kind::kFifo, Why::kCarrierLost},
      {"GOODNUM.SL2 /dev/zero, end signal", "GOODNUM.SL2", Kind::kZero, Why::kSignal},
      {"BADNUM.SL2 /dev/zero, time up", "BADNUM.SL2", Kind::kZero, Why::kTimeUp},
      {"BADNUM.SL2 a FIFO, end signal", "BADNUM.SL2", Kind::kFifo, Why::kSignal},
      {"VERIFY.SL2 /dev/zero, carrier lost", "VERIFY.SL2", Kind::kZero, Why::kCarrierLost},
      {"VERIFY.SL2 a FIFO, time up", "VERIFY.SL2", Kind::kFifo, Why::kTimeUp},
  };
  constexpr int kSecondsLeft = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endSignal = 0;
    HostFixture fx;
    const std::string list = fx.doorDir + c.list;
    const std::string target = c.kind == Kind::kZero ? "/dev/zero" : fx.root + "fifo";
    int writer = -1;
    fx.Remove(c.list);
    if (c.kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      // Held open for writing, never written.
      writer = open(target.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
    }
    ASSERT_EQ(symlink(target.c_str(), list.c_str()), 0);

    VirtualClock virt;
    ProbeClock clock(virt);
    test::FakeConsole console(virt);
    test::SimLine line(virt);
    Session s(clock, console, line);
    test::ReadyForStage(s, fx, {.secondsLeft = kSecondsLeft});
    s.EnableWatch();

    // Once the list is being read: the end comes, as the case says.
    double readingFrom = -1;
    clock.onMonotonic = [&] {
      if (readingFrom < 0 && OpenHere(target, writer)) {
        readingFrom = virt.Monotonic();
        if (c.end == Why::kSignal) endSignal = 1;
        if (c.end == Why::kCarrierLost) line.HangUp(0);
      }
      // Time passes while the list is read.
      if (readingFrom >= 0 && c.end != Why::kSignal) virt.Advance(0.5);
    };
    const long readBefore = BytesReadSoFar();
    Why why = Why::kNormal;
    try {
      ScreenNumber(s);
      ADD_FAILURE() << "the screening ended";
    } catch (const DoorEnd& e) {
      why = e.why;
    }
    const long read = BytesReadSoFar() - readBefore;
    endSignal = 0;
    if (writer >= 0) close(writer);

    ASSERT_GE(readingFrom, 0) << "the list was never read";
    EXPECT_EQ(why, c.end);
    // The watch's second, or the seconds left, and not a second more.
    const double took = virt.Monotonic() - readingFrom;
    EXPECT_LE(took, c.end == Why::kTimeUp ? kSecondsLeft + 1.0 : 1.0);
    // A few 64 KiB chunks at most: the reading stopped with the session.
    EXPECT_LT(read, 32 * 65536) << read;
  }
}

}  // namespace
}  // namespace vl
