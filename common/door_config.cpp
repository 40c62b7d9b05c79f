#include "common/door_config.h"

#include <filesystem>

#include "common/little_endian.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

namespace {

template <size_t N>
void Copy(std::span<const uint8_t> b, size_t off, std::array<uint8_t, N>& out) {
  for (size_t i = 0; i < N; ++i) out[i] = b[off + i];
}

template <size_t N>
void Put(std::span<uint8_t> b, size_t off, const std::array<uint8_t, N>& in) {
  for (size_t i = 0; i < N; ++i) b[off + i] = in[i];
}

}  // namespace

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
  Copy(b, 0, c.reserved1);
  c.secondsPerDial = GetI16(b, 20);
  c.dialAttempts = GetI16(b, 22);
  c.fileListFormat = b[24];
  c.subboardDisposition = b[25];
  c.mailDisposition = b[26];
  Copy(b, 27, c.dialCommand);
  Copy(b, 47, c.reserved2);
  Copy(b, 55, c.localAreaCode);
  c.generateSysopMail = b[58];
  Copy(b, 59, c.sendMailTo);
  return c;
}

std::array<uint8_t, DoorConfig::kSize> DoorConfig::Encode() const {
  std::array<uint8_t, kSize> b{};
  Put(b, 0, reserved1);
  PutI16(b, 20, secondsPerDial);
  PutI16(b, 22, dialAttempts);
  b[24] = fileListFormat;
  b[25] = subboardDisposition;
  b[26] = mailDisposition;
  Put(b, 27, dialCommand);
  Put(b, 47, reserved2);
  Put(b, 55, localAreaCode);
  b[58] = generateSysopMail;
  Put(b, 59, sendMailTo);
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
