// VOUCHLN.CFG: the door's 79-byte settings record, shared by the door and
// the editor. Decoded and encoded byte by byte (little-endian), never cast.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/record_field.h"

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

// The record on disk, one row per field in file order: Decode, Encode,
// vouchrec and the editor's items all go by it.
inline constexpr std::array kDoorConfigFields = {
    Bound<&DoorConfig::reserved1>({"Reserved1", 0, 20, FieldKind::kText, "not read by the door"}),
    Bound<&DoorConfig::secondsPerDial>(
        {"SecondsPerDial", 20, 2, FieldKind::kInt16, "wait for a carrier per dial"}),
    Bound<&DoorConfig::dialAttempts>(
        {"DialAttempts", 22, 2, FieldKind::kInt16, "dials before giving up; <=0 none"}),
    Bound<&DoorConfig::fileListFormat>({"FileListFormat", 24, 1, FieldKind::kChoice,
                                        "given to a verified caller", "Prompt,Short,Long"}),
    Bound<&DoorConfig::subboardDisposition>(
        {"SubboardDisposition", 25, 1, FieldKind::kChoice, "given to a verified caller", "On,Off"}),
    Bound<&DoorConfig::mailDisposition>(
        {"MailDisposition", 26, 1, FieldKind::kChoice, "given to a verified caller", "On,Off"}),
    Bound<&DoorConfig::dialCommand>(
        {"DialCommand", 27, 20, FieldKind::kText, "sent before the number"}),
    Bound<&DoorConfig::reserved2>(
        {"Reserved2", 47, 8, FieldKind::kRawBytes, "not read by the door"}),
    Bound<&DoorConfig::localAreaCode>(
        {"LocalAreaCode", 55, 3, FieldKind::kText, "the board's own area code"}),
    Bound<&DoorConfig::generateSysopMail>(
        {"GenerateSysopMail", 58, 1, FieldKind::kChoice, "mail each verification", "Off,On"}),
    Bound<&DoorConfig::sendMailTo>(
        {"SendMailTo", 59, 20, FieldKind::kText, "recipient of the sysop mails"}),
};
static_assert(MembersFit(kDoorConfigFields, DoorConfig::kSize, true),
              "VOUCHLN.CFG's rows must cover its 79 bytes in order, each as wide as its member");
inline constexpr std::array kDoorConfigRows = Rows(kDoorConfigFields);

// The row named `name`, found when the code compiles.
consteval const MemberField<DoorConfig>* DoorField(std::string_view name) {
  for (const MemberField<DoorConfig>& f : kDoorConfigFields)
    if (f.at.name == name) return &f;
  throw "no VOUCHLN.CFG field of that name";
}

// Space-filled fixed-width text fields.
inline std::string FieldText(std::span<const uint8_t> field) {
  return std::string(field.begin(), field.end());
}
inline void SetFieldText(std::span<uint8_t> field, std::string_view text) {
  for (size_t i = 0; i < field.size(); ++i)
    field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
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
