// How the door sets the line up: plain values, with no device behind them,
// so the stages may name them while the port stays out of their reach.
#pragma once

#include <cstdint>

namespace vl {

enum class Handshake { kNone, kHardware };  // hardware: RTS/CTS

// The line the door opens: COM n (1..n), its speed and its flow control;
// always 8 data bits, no parity.
struct LineSettings {
  int port = 0;
  int32_t speed = 0;
  Handshake handshake = Handshake::kNone;
};

// What a send does while the carrier is off.
enum class SendMode {
  kAlwaysWait,          // every byte waits for the line as usual
  kDropWithoutCarrier,  // a byte that would wait is dropped
};

}  // namespace vl
