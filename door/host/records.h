// The host's length-prefixed strings and the account profile; the
// little-endian fields come from common/little_endian.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/little_endian.h"
#include "common/record_field.h"

namespace vl {

// Length byte then text; a length beyond the field gives what the field holds.
std::string PascalToString(std::span<const uint8_t> field);
// Length byte and text, the rest of the field zero (for fixtures and tools).
void StringToPascal(std::span<uint8_t> field, std::string_view text);

// The 13-byte account profile of a user record and of the host's upgrade.
struct AccountProfile {
  static constexpr size_t kSize = 13;
  std::array<uint8_t, 4> profileBytes{};
  int16_t accessLevel = 0;
  int16_t accessLevel2 = 0;
  uint8_t ulDlRatio = 0;
  int16_t timeLimit = 0;
  int16_t profileExtra = 0;

  static AccountProfile Decode(std::span<const uint8_t> rec, size_t off);
  void Encode(std::span<uint8_t> rec, size_t off) const;
  bool operator==(const AccountProfile&) const = default;
};

// The profile's own layout; the records holding it name its rows (Nested).
inline constexpr std::array kAccountProfileFields = {
    Bound<&AccountProfile::profileBytes>(
        {"ProfileBytes", 0, 4, FieldKind::kRawBytes, "copied as they are"}),
    Bound<&AccountProfile::accessLevel>({"AccessLevel", 4, 2, FieldKind::kInt16, "access level"}),
    Bound<&AccountProfile::accessLevel2>(
        {"AccessLevel2", 6, 2, FieldKind::kInt16, "second access level"}),
    Bound<&AccountProfile::ulDlRatio>({"UlDlRatio", 8, 1, FieldKind::kByte, "shown as 1:n"}),
    Bound<&AccountProfile::timeLimit>({"TimeLimit", 9, 2, FieldKind::kInt16, "minutes"}),
    Bound<&AccountProfile::profileExtra>(
        {"ProfileExtra", 11, 2, FieldKind::kInt16, "copied, not shown"}),
};
static_assert(MembersFit(kAccountProfileFields, AccountProfile::kSize, true));
inline constexpr std::array kAccountProfileRows = Rows(kAccountProfileFields);

// Row `name` of the profile held at `base`, named `outer` there.
consteval RecordField ProfileField(std::string_view outer, size_t base, std::string_view name,
                                   std::string_view meaning) {
  return Nested(outer, base, FieldNamed(kAccountProfileRows, name), meaning);
}

}  // namespace vl
