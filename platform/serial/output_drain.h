// How long closing a port waits for its queued output. A byte sent must
// reach the caller, so the wait follows the line's speed; it ends early only
// when the line has stopped moving for longer than the queue would need
// (the hardware handshake holding CTS off).
#pragma once

#include <cstdint>
#include <functional>

namespace vl {

class Clock;

enum class DrainEnd {
  kDrained,  // the queue is empty
  kNoCount,  // the device keeps no count: nothing to wait for or discard
  kStalled,  // the queue stopped moving past its allowance: discard it
  kStopped,  // `stop` said so (an end signal): discard it
};

// Seconds that `queued` bytes need at `bps` (ten bits a byte), plus margin.
double DrainAllowance(int queued, int32_t bps);

// Waits on `clock` while `queued` (bytes still queued for the line, -1 when
// the device keeps no count) shows the queue moving. Each byte that leaves
// renews the allowance for what is left, so a slow line, or CTS going off
// and on again, is waited out. `stop`, when given, is asked before each
// wait.
DrainEnd WaitForDrain(Clock& clock, int32_t bps, const std::function<int()>& queued,
                      const std::function<bool()>& stop = nullptr);

}  // namespace vl
