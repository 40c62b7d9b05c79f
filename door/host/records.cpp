#include "door/host/records.h"

#include <algorithm>

namespace vl {

std::string PascalToString(std::span<const uint8_t> field) {
  if (field.empty()) return {};
  size_t len = std::min<size_t>(field[0], field.size() - 1);
  return std::string(field.begin() + 1, field.begin() + 1 + static_cast<std::ptrdiff_t>(len));
}

void StringToPascal(std::span<uint8_t> field, std::string_view text) {
  std::fill(field.begin(), field.end(), 0);
  if (field.empty()) return;
  size_t len = std::min(text.size(), field.size() - 1);
  field[0] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) field[1 + i] = static_cast<uint8_t>(text[i]);
}

AccountProfile AccountProfile::Decode(std::span<const uint8_t> rec, size_t off) {
  AccountProfile p;
  DecodeMembers(kAccountProfileFields, rec, off, p);
  return p;
}

void AccountProfile::Encode(std::span<uint8_t> rec, size_t off) const {
  EncodeMembers(kAccountProfileFields, *this, rec, off);
}

}  // namespace vl
