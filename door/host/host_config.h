// CONFIG.SL2: the host's 1250-byte record of the running call, carried whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/host/records.h"

namespace vl {

struct HostConfig {
  static constexpr size_t kSize = 1250;
  // Offsets of the fields the door uses.
  static constexpr size_t kUserDir = 155, kUserDirWidth = 46, kUserNumber = 616, kRemoteFlag = 689,
                          kRateCode = 691, kAnsiFlag = 693, kSessionTimeLimit = 695, kComPort = 709,
                          kHandshakeFlag = 807, kLockedRateCode = 808, kMinutesLeft = 1167,
                          kUpgradeExpiryDays = 1232, kUpgradeProfile = 1234;

  std::array<uint8_t, kSize> bytes{};

  std::string UserDir() const;
  int32_t UserNumber() const { return GetI32(bytes, kUserNumber); }
  uint8_t RemoteFlag() const { return bytes[kRemoteFlag]; }
  uint8_t RateCode() const { return bytes[kRateCode]; }
  uint8_t AnsiFlag() const { return bytes[kAnsiFlag]; }
  int16_t SessionTimeLimit() const { return GetI16(bytes, kSessionTimeLimit); }
  void SetSessionTimeLimit(int16_t minutes) { PutI16(bytes, kSessionTimeLimit, minutes); }
  uint8_t ComPort() const { return bytes[kComPort]; }
  uint8_t HandshakeFlag() const { return bytes[kHandshakeFlag]; }
  uint8_t LockedRateCode() const { return bytes[kLockedRateCode]; }
  uint8_t MinutesLeft() const { return bytes[kMinutesLeft]; }
  int16_t UpgradeExpiryDays() const { return GetI16(bytes, kUpgradeExpiryDays); }
  AccountProfile UpgradeProfile() const { return AccountProfile::Decode(bytes, kUpgradeProfile); }
};

// RateCode 0-9 in bit/s (110 ... 38400); 0 for a code past them.
int32_t RateCodeSpeed(uint8_t code);
// LockedRateCode 7, 8 and 9 lock the port at 9600, 19200 and 38400; any
// other code locks nothing and gives 0.
int32_t LockedSpeed(uint8_t code);
// Port speed in bit/s from the record, 0 when there is none.
int32_t PortSpeed(const HostConfig& host);

// `hostDir` ends in '/'. Missing file 53, short file 62; never creates it.
HostConfig ReadHostConfig(const std::string& hostDir);
void WriteHostConfig(const std::string& hostDir, const HostConfig& host);

}  // namespace vl
