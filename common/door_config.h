// VOUCHLN.CFG: the door's 79-byte settings record, shared by the door and
// the editor. Decoded and encoded byte by byte (little-endian), never cast.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vl {

inline constexpr char kDoorConfigName[] = "VOUCHLN.CFG";

struct DoorConfig {
  static constexpr size_t kSize = 79;

  std::array<uint8_t, 20> reserved1{};  // text, never changed by the editor
  int16_t secondsPerDial = 40;
  int16_t dialAttempts = 3;
  uint8_t fileListFormat = 0;       // 0 Prompt, 1 Short, 2 Long
  uint8_t subboardDisposition = 0;  // 0 On, 1 Off
  uint8_t mailDisposition = 0;      // 0 On, 1 Off
  std::array<uint8_t, 20> dialCommand{};
  std::array<uint8_t, 8> reserved2{};
  std::array<uint8_t, 3> localAreaCode{};
  uint8_t generateSysopMail = 0;  // 0 Off, 1 On
  std::array<uint8_t, 20> sendMailTo{};

  // The record of a new file.
  static DoorConfig Defaults();
  static DoorConfig Decode(std::span<const uint8_t, kSize> bytes);
  std::array<uint8_t, kSize> Encode() const;

  bool operator==(const DoorConfig&) const = default;
};

// Space-filled fixed-width text fields.
template <size_t N>
std::string FieldText(const std::array<uint8_t, N>& field) {
  return std::string(field.begin(), field.end());
}
template <size_t N>
void SetFieldText(std::array<uint8_t, N>& field, std::string_view text) {
  field.fill(' ');
  for (size_t i = 0; i < N && i < text.size(); ++i) field[i] = static_cast<uint8_t>(text[i]);
}

// How a VOUCHLN.CFG the door refused stood, for the sysop.
struct DoorConfigRefusal {
  bool created = false;  // missing, and made empty now
  bool missing = false;  // missing, and it could not be made
  int64_t size = 0;      // the bytes of one that was there
};

// The door's read: a filled record, or nullopt-like false when the file is
// shorter than 79 bytes (configuration not run), with `refusal` saying how
// it stood. A missing file is created empty, as the DOS open did. Open/read
// failures throw a Failure.
bool ReadDoorConfig(DoorConfig& out, DoorConfigRefusal* refusal = nullptr);
// The editor's: never fails; defaults when the file is short or unreadable.
DoorConfig LoadDoorConfig();

}  // namespace vl
