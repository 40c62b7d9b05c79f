// The numeric value of a text and its rounding into 16 bits: no crash on
// any text, never NaN, and a rounded value within half a unit of the value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/numeric.h"

namespace {

void CheckRound(double value) {
  std::optional<int16_t> r = vl::RoundToInt16(value);
  if (!std::isfinite(value)) {
    if (r) __builtin_trap();
    return;
  }
  if (value > -32768.5 && value < 32767.5 && !r) __builtin_trap();
  if (r && std::fabs(static_cast<double>(*r) - value) > 0.5) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = vl::NumericValue(text);
  if (std::isnan(value)) __builtin_trap();
  CheckRound(value);
  // Any bit pattern as a value: NaN, infinities, huge and tiny numbers.
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckRound(raw);
  }
  return 0;
}
