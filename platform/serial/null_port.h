// The port of a session without a line: every operation does nothing, the
// carrier is always present and no byte ever arrives.
#pragma once

#include "platform/serial/serial_port.h"

namespace vl {

class NullSerialPort : public SerialPort {
 public:
  void Open(int, int, int, int, int32_t, int) override {}
  void SetCarrierWatch(int) override {}
  void SendText(std::string_view) override {}
  bool DataWaiting() override { return false; }
  uint8_t ReadByte() override { return 0; }
  void FlushInput() override {}
  void SetDtr(int) override {}
  bool CarrierLost() override { return false; }
  void Close() override {}
};

}  // namespace vl
