#include "platform/serial/output_drain.h"

#include <algorithm>

#include "platform/clock.h"

namespace vl {

namespace {
// Slack for a driver's own buffers and the modem taking its time.
constexpr double kMarginSeconds = 2.0;
constexpr double kMarginShare = 0.25;
}  // namespace

double DrainAllowance(int queued, int32_t bps) {
  double needed = bps > 0 ? std::max(queued, 0) * 10.0 / bps : 0.0;
  return needed * (1 + kMarginShare) + kMarginSeconds;
}

DrainEnd WaitForDrain(Clock& clock, int32_t bps, const std::function<int()>& queued,
                      const std::function<bool()>& stop) {
  int now = queued();
  if (now < 0) return DrainEnd::kNoCount;
  int seen = now;
  double since = clock.Monotonic();
  while (now > 0) {
    if (now < seen) {
      seen = now;
      since = clock.Monotonic();
    }
    double allowed = DrainAllowance(seen, bps);
    double waited = clock.Monotonic() - since;
    if (waited >= allowed) return DrainEnd::kStalled;
    if (stop && stop()) return DrainEnd::kStopped;
    // About a tenth of the queue's time per look, within bounds.
    double step = std::clamp(bps > 0 ? now * 1.0 / bps : 0.25, 0.01, 0.25);
    clock.Sleep(std::min(step, allowed - waited));
    now = queued();
    if (now < 0) return DrainEnd::kNoCount;
  }
  return DrainEnd::kDrained;
}

}  // namespace vl
