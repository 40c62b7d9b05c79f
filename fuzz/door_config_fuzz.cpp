// VOUCHLN.CFG bytes: any 79 bytes decode, encode back to exactly the same
// bytes, and every text field survives the editor's read and write.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/door_config.h"
#include "common/numeric.h"

namespace {

template <size_t N>
void CheckField(std::array<uint8_t, N> field) {
  const auto before = field;
  vl::SetFieldText(field, vl::FieldText(field));
  if (field != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, vl::DoorConfig::kSize> bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  const vl::DoorConfig config = vl::DoorConfig::Decode(bytes);
  if (config.Encode() != bytes) __builtin_trap();
  if (!(vl::DoorConfig::Decode(config.Encode()) == config)) __builtin_trap();
  CheckField(config.reserved1);
  CheckField(config.dialCommand);
  CheckField(config.localAreaCode);
  CheckField(config.sendMailTo);
  // The home area code as screening reads it.
  (void)vl::RoundToInt16(vl::NumericValue(vl::FieldText(config.localAreaCode)));
  return 0;
}
