#include "platform/serial/com_port.h"

#include "platform/serial/server_address.h"

namespace vl {

ComPort::ComPort(Clock& clock, DeviceNames names, std::vector<std::string> lockDirs)
    : local_(clock, names, std::move(lockDirs)), remote_(clock, names), active_(&local_) {
  local_.SetSendTick([this] { SendTick(); });
  remote_.SetSendTick([this] { SendTick(); });
}

bool ComPort::Remote(int port) const {
  return port > 0 && IsServerUrl(local_.names().ForPort(port));
}

void ComPort::Open(const LineSettings& line) {
  active_->Close();
  active_ = Remote(line.port) ? static_cast<SerialPort*>(&remote_) : &local_;
  active_->Open(line);
}

}  // namespace vl
