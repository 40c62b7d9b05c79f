// Bytes judged eight at a time in a 64-bit word, for the scans a whole
// display file passes through. Each mask has bit 7 of a byte set exactly
// where that byte matches (no borrow reaches the next byte), so a mask is
// zero exactly when no byte of the word matches, whatever the byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace vl::words {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// Bit 7 of each byte of `x` that is zero.
constexpr uint64_t ZeroBytes(uint64_t x) {
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Bit 7 of each byte of `w` equal to `c`.
constexpr uint64_t Equal(uint64_t w, uint8_t c) {
  return ZeroBytes(w ^ (kOnes * c));
}

// How many bytes of `w` are below 0x20 (the control codes). The bytes'
// flags are summed by a multiply, as x86-64 need not have POPCNT.
constexpr int ControlBytes(uint64_t w) {
  return static_cast<int>(((ZeroBytes(w & (kOnes * 0xE0)) >> 7) * kOnes) >> 56);
}

// The eight bytes at `p`.
inline uint64_t Load(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace vl::words
