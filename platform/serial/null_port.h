// The port of a session without a line: every operation does nothing, the
// carrier is always present and no byte ever arrives.
#pragma once

#include "platform/serial/serial_port.h"

namespace vl {

class NullSerialPort : public SerialPort {
 public:
  void Open(const LineSettings&) override {}
  void SetSendMode(SendMode) override {}
  void SendText(std::string_view) override {}
  bool DataWaiting() override { return false; }
  uint8_t ReadByte() override { return 0; }
  void FlushInput() override {}
  void SetDtr(bool) override {}
  bool CarrierLost() override { return false; }
  void Close() override {}
};

}  // namespace vl
