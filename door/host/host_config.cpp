#include "door/host/host_config.h"

#include <iterator>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/serial/line_speed.h"

namespace vl {

std::string HostConfig::UserDir() const {
  return PascalToString(std::span<const uint8_t>(bytes).subspan(kUserDir, kUserDirWidth));
}

int32_t RateCodeSpeed(uint8_t code) {
  return code < kRateCodeSpeeds.size() ? kRateCodeSpeeds[code] : 0;
}

int32_t LockedSpeed(uint8_t code) {
  return code >= 7 ? RateCodeSpeed(code) : 0;
}

int32_t PortSpeed(const HostConfig& host) {
  if (host.RemoteFlag() == 0) return 0;
  if (int32_t locked = LockedSpeed(host.LockedRateCode())) return locked;
  return RateCodeSpeed(host.RateCode());
}

HostConfig ReadHostConfig(const std::string& hostDir) {
  HostConfig host;
  File f(ResolvePath(hostDir + "CONFIG.SL2"), OpenMode::kRead);
  f.ReadAt(0, host.bytes);
  f.Close();
  return host;
}

void WriteHostConfig(const std::string& hostDir, const HostConfig& host) {
  // Never creates the file: the host owns it.
  File f(ResolvePath(hostDir + "CONFIG.SL2"), OpenMode::kReadWrite);
  f.WriteAt(0, host.bytes);
  f.Close();
}

}  // namespace vl
