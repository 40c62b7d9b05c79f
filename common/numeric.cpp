/*
 * Reads a number from the front of a text by copying the accepted characters into a buffer for
 * strtod, ignoring whatever follows, and narrows a double to 16 bits.
 */
#include "common/numeric.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vl {

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') num += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    num += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') num += text[i++], ++digits;
  }
  // A sign or point without digits is no number: "-." gives 0.
  if (digits == 0) return 0;
  // BASIC also writes the exponent with D (double precision).
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp += text[j++];
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') exp += text[j++], ++expDigits;
    // An exponent mark without digits is dropped, so "12E+" reads as 12, while "1D3" reaches
    // strtod as "1e3".
    if (expDigits) num += exp;
  }
  return std::strtod(num.c_str(), nullptr);
}

std::optional<int16_t> RoundToInt16(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double r = std::nearbyint(value);  // the default rounding mode: half to even
  // The range is tested after rounding and before the cast: 32767.4 becomes 32767, but 32767.5
  // rounds to 32768 and is refused.
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

}  // namespace vl
