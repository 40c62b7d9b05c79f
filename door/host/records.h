// The host's length-prefixed strings and the account profile; the
// little-endian fields come from common/little_endian.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/little_endian.h"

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

}  // namespace vl
