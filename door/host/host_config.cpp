#include "door/host/host_config.h"

#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

std::string HostConfig::UserDir() const {
  return PascalToString(std::span<const uint8_t>(bytes).subspan(kUserDir, kUserDirWidth));
}

int32_t PortSpeed(const HostConfig& host) {
  static constexpr int32_t kRates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
  if (host.RemoteFlag() == 0) return 0;
  switch (host.LockedRateCode()) {
    case 7:
      return 9600;
    case 8:
      return 19200;
    case 9:
      return 38400;
    default:
      break;
  }
  return host.RateCode() <= 9 ? kRates[host.RateCode()] : 0;
}

HostConfig ReadHostConfig(const std::string& hostDir) {
  HostConfig host;
  File f(ResolvePath(hostDir + "CONFIG.SL2"), OpenMode::kRead, FileKind::kRegular);
  f.ReadAt(0, host.bytes);
  f.Close();
  return host;
}

void WriteHostConfig(const std::string& hostDir, const HostConfig& host) {
  // Never creates the file: the host owns it.
  File f(ResolvePath(hostDir + "CONFIG.SL2"), OpenMode::kReadWrite, FileKind::kRegular);
  f.WriteAt(0, host.bytes);
  f.Close();
}

}  // namespace vl
