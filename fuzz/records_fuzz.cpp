// Host record bytes through every decoder the door uses: length-prefixed
// strings, the 13-byte account profile, CONFIG.SL2's fields and the port
// speed, USER.SL2's name and the record range rule. Decoding must never
// read outside the record, and encoding what was decoded must give the
// same bytes back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "door/host/host_config.h"
#include "door/host/records.h"
#include "door/host/user_file.h"

namespace {

void CheckPascal(std::span<const uint8_t> field) {
  std::string text = vl::PascalToString(field);
  if (field.empty()) {
    if (!text.empty()) __builtin_trap();
    return;
  }
  size_t len = field[0] < field.size() - 1 ? field[0] : field.size() - 1;
  if (text.size() != len) __builtin_trap();
  for (size_t i = 0; i < len; ++i)
    if (static_cast<uint8_t>(text[i]) != field[1 + i]) __builtin_trap();
}

void CheckProfile(std::span<const uint8_t> rec, size_t off) {
  vl::AccountProfile p = vl::AccountProfile::Decode(rec, off);
  std::array<uint8_t, vl::AccountProfile::kSize> back{};
  p.Encode(back, 0);
  for (size_t i = 0; i < back.size(); ++i)
    if (back[i] != rec[off + i]) __builtin_trap();
  if (!(vl::AccountProfile::Decode(back, 0) == p)) __builtin_trap();
}

void CheckHost(std::span<const uint8_t> data) {
  vl::HostConfig host;
  for (size_t i = 0; i < host.bytes.size() && i < data.size(); ++i) host.bytes[i] = data[i];
  const auto before = host.bytes;
  if (host.UserDir().size() > vl::HostConfig::kUserDirWidth - 1) __builtin_trap();
  (void)host.UserNumber();
  (void)host.RemoteFlag();
  (void)host.AnsiFlag();
  (void)host.ComPort();
  (void)host.HandshakeFlag();
  (void)host.MinutesLeft();
  (void)host.UpgradeExpiryDays();
  int16_t limit = host.SessionTimeLimit();
  host.SetSessionTimeLimit(limit);
  CheckProfile(host.bytes, vl::HostConfig::kUpgradeProfile);
  if (host.bytes != before) __builtin_trap();
  switch (vl::PortSpeed(host)) {
    case 0:
    case 110:
    case 150:
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
      break;
    default:
      __builtin_trap();
  }
  if (host.RemoteFlag() == 0 && vl::PortSpeed(host) != 0) __builtin_trap();
}

void CheckUser(std::span<const uint8_t> data) {
  vl::UserRecord user;
  for (size_t i = 0; i < user.bytes.size() && i < data.size(); ++i) user.bytes[i] = data[i];
  const auto before = user.bytes;
  if (user.UserName().size() > vl::UserRecord::kUserNameWidth - 1) __builtin_trap();
  user.SetProfile(user.Profile());
  if (user.bytes != before) __builtin_trap();
}

// The range rule as the door applies it: a record of 256 bytes that passes
// lies wholly inside a file of that length.
void CheckRange(std::span<const uint8_t> data) {
  if (data.size() < 10) return;
  int64_t length = static_cast<int64_t>(vl::GetI32(data, 0) & 0x7FFFFFFF) << (data[8] % 10);
  int32_t n = vl::GetI32(data, 4);
  int64_t highest = vl::HighestUserNumber(length);
  if (n >= 1 && n <= highest) {
    int64_t off = vl::UserRecordOffset(256, n);
    if (off < 140 || off + 256 > length) __builtin_trap();
  }
  (void)vl::UserRecordOffset(vl::GetI16(data, 8), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  CheckPascal(in);
  if (size > 0) CheckPascal(in.subspan(0, data[0] % (size + 1)));
  for (size_t off = 0; off + vl::AccountProfile::kSize <= size && off < 64; ++off)
    CheckProfile(in, off);
  CheckHost(in);
  CheckUser(in);
  CheckRange(in);
  return 0;
}
