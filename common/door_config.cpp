#include "common/door_config.h"

#include <filesystem>

#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

DoorConfig DoorConfig::Defaults() {
  DoorConfig c;
  SetFieldText(c.reserved1, "Vouchline 0.09");
  c.secondsPerDial = 40;
  c.dialAttempts = 3;
  SetFieldText(c.dialCommand, "ATDT");
  c.reserved2.fill(0);
  SetFieldText(c.localAreaCode, "416");
  c.generateSysopMail = 0;
  SetFieldText(c.sendMailTo, "SYSOP");
  return c;
}

DoorConfig DoorConfig::Decode(std::span<const uint8_t, kSize> b) {
  DoorConfig c;
  DecodeMembers(kDoorConfigFields, b, 0, c);
  return c;
}

std::array<uint8_t, DoorConfig::kSize> DoorConfig::Encode() const {
  std::array<uint8_t, kSize> b{};
  EncodeMembers(kDoorConfigFields, *this, b, 0);
  return b;
}

bool ReadDoorConfig(DoorConfig& out, DoorConfigRefusal* refusal) {
  std::string path = ResolvePath(kDoorConfigName);
  std::array<uint8_t, DoorConfig::kSize> b{};
  DoorConfigRefusal why;
  try {
    File f(path, OpenMode::kRead);
    why.size = f.Size();
    if (why.size < static_cast<int64_t>(DoorConfig::kSize)) {
      if (refusal) *refusal = why;
      return false;
    }
    f.ReadAt(0, b);
    f.Close();
  } catch (const Failure& e) {
    if (e.number() != failure::kFileNotFound) throw;
    why.created = CreateIfMissing(path);
    std::error_code ec;
    why.missing = !why.created && !std::filesystem::exists(path, ec);
    if (refusal) *refusal = why;
    return false;
  }
  out = DoorConfig::Decode(b);
  return true;
}

DoorConfig LoadDoorConfig() {
  std::string path = ResolvePath(kDoorConfigName);
  try {
    File f(path, OpenMode::kRead);
    if (f.Size() >= static_cast<int64_t>(DoorConfig::kSize)) {
      std::array<uint8_t, DoorConfig::kSize> b{};
      f.ReadAt(0, b);
      return DoorConfig::Decode(b);
    }
  } catch (const Failure& e) {
    if (e.number() == failure::kFileNotFound) CreateIfMissing(path);
  }
  return DoorConfig::Defaults();
}

}  // namespace vl
