// CONFIG.SL2: the host's 1250-byte record of the running call, carried whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/host/records.h"

namespace vl {

// Where CONFIG.SL2 holds the upgrade's account profile.
inline constexpr size_t kUpgradeProfileAt = 1234;

// The fields of CONFIG.SL2 the door uses, in record order; every other byte
// is carried as it is.
inline constexpr std::array<RecordField, 17> kHostConfigFields = {{
    {"UserDir", 155, 46, FieldKind::kHostString, "directory of USER.SL2, ends in a separator"},
    {"UserNumber", 616, 4, FieldKind::kInt32, "the caller's record in USER.SL2"},
    {"RemoteFlag", 689, 1, FieldKind::kByte, "0 makes the session local"},
    {"RateCode", 691, 1, FieldKind::kByte, "connection speed code 0-9"},
    {"AnsiFlag", 693, 1, FieldKind::kByte, "nonzero: ANSI caller"},
    {"SessionTimeLimit", 695, 2, FieldKind::kInt16, "minutes; set by the upgrade"},
    {"ComPort", 709, 1, FieldKind::kByte, "COM n = /dev/ttyS<n-1>; 0 = no port"},
    {"HandshakeFlag", 807, 1, FieldKind::kByte, "1 = RTS/CTS"},
    {"LockedRateCode", 808, 1, FieldKind::kByte, "7/8/9 lock 9600/19200/38400"},
    {"MinutesLeft", 1167, 1, FieldKind::kByte, "minutes left in this call"},
    {"UpgradeExpiryDays", 1232, 2, FieldKind::kInt16, "0 never expires, <0 keeps the date"},
    ProfileField("UpgradeProfileBytes", kUpgradeProfileAt, "ProfileBytes", "copied as they are"),
    ProfileField("UpgradeAccessLevel", kUpgradeProfileAt, "AccessLevel", "access level given"),
    ProfileField("UpgradeAccessLevel2", kUpgradeProfileAt, "AccessLevel2",
                 "second access level given"),
    ProfileField("UpgradeUlDlRatio", kUpgradeProfileAt, "UlDlRatio", "ratio 1:n given"),
    ProfileField("UpgradeTimeLimit", kUpgradeProfileAt, "TimeLimit", "minutes given"),
    ProfileField("UpgradeProfileExtra", kUpgradeProfileAt, "ProfileExtra", "copied, not shown"),
}};

// Where row `name` starts.
consteval size_t HostAt(std::string_view name) {
  return FieldNamed(kHostConfigFields, name).offset;
}

struct HostConfig {
  static constexpr size_t kSize = 1250;
  static_assert(FieldsFit(kHostConfigFields, kSize));
  // The rows' places, by the names the door's code uses.
  static constexpr size_t kUserDir = HostAt("UserDir"),
                          kUserDirWidth = FieldNamed(kHostConfigFields, "UserDir").width,
                          kUserNumber = HostAt("UserNumber"), kRemoteFlag = HostAt("RemoteFlag"),
                          kRateCode = HostAt("RateCode"), kAnsiFlag = HostAt("AnsiFlag"),
                          kSessionTimeLimit = HostAt("SessionTimeLimit"),
                          kComPort = HostAt("ComPort"), kHandshakeFlag = HostAt("HandshakeFlag"),
                          kLockedRateCode = HostAt("LockedRateCode"),
                          kMinutesLeft = HostAt("MinutesLeft"),
                          kUpgradeExpiryDays = HostAt("UpgradeExpiryDays"),
                          kUpgradeProfile = kUpgradeProfileAt;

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
