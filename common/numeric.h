// The numeric value of a text, as BASIC's VAL reads it.
#pragma once

#include <optional>
#include <string_view>

namespace vl {

// The number at the start of the text after leading blanks, tabs and line
// feeds: sign, digits, optional fraction and exponent; 0 when none.
double NumericValue(std::string_view text);

// Rounded half to even into 16 bits; nullopt when outside -32768..32767.
std::optional<int16_t> RoundToInt16(double value);

}  // namespace vl
