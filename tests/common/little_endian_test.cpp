// The records' 16- and 32-bit fields: low byte first, two's complement.
#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vl {
namespace {

TEST(LittleEndian, SixteenBitFieldsBothWays) {
  const struct {
    std::array<uint8_t, 2> bytes;
    int16_t value;
  } cases[] = {
      {{0x34, 0x12}, 0x1234}, {{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768},
      {{0xFF, 0xFF}, -1},     {{0x28, 0x00}, 40},
  };
  for (const auto& c : cases) {
    // The AA bytes on both sides are guards, and offset 1 puts the value at an odd position. A
    // write that is too wide or starts in the wrong place alters a guard.
    std::vector<uint8_t> rec = {0xAA, c.bytes[0], c.bytes[1], 0xAA};
    EXPECT_EQ(GetI16(rec, 1), c.value);
    std::vector<uint8_t> out(4, 0xAA);
    PutI16(out, 1, c.value);
    EXPECT_EQ(out, rec) << c.value;
  }
}

TEST(LittleEndian, ThirtyTwoBitFieldsBothWays) {
  // 70000 is 0x00011170, hence 70 11 01 00. It does not fit in 16 bits, so a dropped upper half
  // would show.
  const struct {
    std::array<uint8_t, 4> bytes;
    int32_t value;
  } cases[] = {
      {{0x70, 0x11, 0x01, 0x00}, 70000},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
      {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
  };
  for (const auto& c : cases) {
    // Guarded on both sides like the 16-bit records, with four value bytes between.
    std::vector<uint8_t> rec = {0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xAA};
    EXPECT_EQ(GetI32(rec, 1), c.value);
    std::vector<uint8_t> out(6, 0xAA);
    PutI32(out, 1, c.value);
    EXPECT_EQ(out, rec) << c.value;
  }
}

}  // namespace
}  // namespace vl
