// The wait for queued output at close, on the virtual clock: a scripted
// queue stands in for the driver's count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/clock.h"
#include "platform/serial/output_drain.h"

namespace vl {
namespace {

// Bytes left `t` seconds after the close began.
using Queue = std::function<int(double t)>;

// `bytes` leaving at `perSecond` while `on(t)` says CTS lets them.
Queue Draining(int bytes, double perSecond, std::function<bool(double)> on = nullptr) {
  return [=](double t) {
    double sent = 0;
    const double step = 0.001;
    for (double at = 0; at < t; at += step)
      if (!on || on(at)) sent += perSecond * step;
    return std::max(0, bytes - static_cast<int>(std::floor(sent + 1e-6)));
  };
}

TEST(SerialDrain, WaitsAsLongAsTheLineMovesAndNoLonger) {
  struct Case {
    const char* what;
    int32_t bps;
    Queue queue;
    DrainEnd end;
    double from, to;     // seconds waited
    double stopAt = -1;  // when an end signal comes
  };
  const Case cases[] = {
      {"nothing queued", 2400, [](double) { return 0; }, DrainEnd::kDrained, 0, 0},
      {"no count kept", 2400, [](double) { return -1; }, DrainEnd::kNoCount, 0, 0},
      {"1200 bytes at 2400 bit/s", 2400, Draining(1200, 240), DrainEnd::kDrained, 5.0, 5.3},
      // 300 bit/s needs 10 s for 300 bytes; half speed takes 20.
      {"a line at half its speed", 300, Draining(300, 15), DrainEnd::kDrained, 20.0, 20.5},
      {"CTS off for a second", 9600, Draining(960, 960, [](double t) { return t >= 1.0; }),
       DrainEnd::kDrained, 2.0, 2.2},
      {"CTS on 1 s, off 2 s, over and over", 2400,
       Draining(2400, 240, [](double t) { return std::fmod(t, 3.0) < 1.0; }), DrainEnd::kDrained,
       28.0, 30.5},
      // 960 bytes at 9600 need 1 s: a quarter more and 2 s is 3.25 s.
      {"CTS held off", 9600, [](double) { return 960; }, DrainEnd::kStalled, 3.25, 3.3},
      // Half sent in 5 s, then held: 1200 bytes' 5 s, a quarter more, 2 s.
      {"held off half-way", 2400, Draining(2400, 240, [](double t) { return t < 5.0; }),
       DrainEnd::kStalled, 13.25, 13.35},
      {"the count goes away", 2400, [](double t) { return t < 1.0 ? 500 : -1; }, DrainEnd::kNoCount,
       1.0, 1.3},
      {"an end signal while it moves", 2400, Draining(2400, 240), DrainEnd::kStopped, 1.0, 1.3,
       1.0},
      {"an end signal with nothing queued", 2400, [](double) { return 0; }, DrainEnd::kDrained, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    const double start = clock.Monotonic();
    DrainEnd end = WaitForDrain(
        clock, c.bps, [&] { return c.queue(clock.Monotonic() - start); },
        [&] { return c.stopAt >= 0 && clock.Monotonic() - start >= c.stopAt; });
    EXPECT_EQ(end, c.end);
    double waited = clock.Monotonic() - start;
    EXPECT_GE(waited, c.from);
    EXPECT_LE(waited, c.to);
  }
}

}  // namespace
}  // namespace vl
