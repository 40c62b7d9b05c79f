// The eight-at-a-time byte masks against the plain byte-by-byte meaning.
#include "platform/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vl {
namespace {

uint64_t Word(const uint8_t (&b)[8]) {
  uint64_t w;
  std::memcpy(&w, b, sizeof w);
  return w;
}

// Each byte of a mask, in the order of the bytes it was made from.
void MaskBytes(uint64_t mask, uint8_t (&out)[8]) {
  std::memcpy(out, &mask, sizeof mask);
}

// A match sets bit 7 of its own byte and nothing else, whatever its
// neighbours are: no borrow or carry runs from one byte into the next.
TEST(ByteWords, EqualMarksExactlyTheMatchingBytes) {
  const uint8_t around[] = {0x00, 0x01, 0x0C, 0x0D, 0x0E, 0x1A, 0x7F, 0x80, 0x8D, 0xFF};
  for (int c = 0; c < 256; ++c) {
    for (uint8_t fill : around) {
      for (int at = 0; at < 8; ++at) {
        uint8_t b[8];
        std::memset(b, fill, sizeof b);
        b[at] = static_cast<uint8_t>(c);
        uint8_t m[8];
        MaskBytes(words::Equal(Word(b), static_cast<uint8_t>(c)), m);
        for (int k = 0; k < 8; ++k)
          ASSERT_EQ(m[k], b[k] == c ? 0x80 : 0x00) << c << " among " << int{fill} << " at " << at;
      }
    }
  }
}

TEST(ByteWords, ControlBytesCountsTheBytesBelowBlank) {
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    uint8_t b[8];
    int below = 0;
    for (uint8_t& byte : b) {
      seed = seed * 1103515245 + 12345;
      // Mostly around the edge at 0x20, some anywhere.
      byte = static_cast<uint8_t>((seed >> 16) % 4 ? 0x1C + (seed >> 8) % 8 : seed >> 24);
      below += byte < 0x20;
    }
    ASSERT_EQ(words::ControlBytes(Word(b)), below) << round;
  }
  const uint8_t none[8] = {' ', '~', 0x7F, 0x80, 0xFF, 0x20, 0xB0, 'A'};
  const uint8_t all[8] = {0, 1, 0x1F, 0x1B, '\r', '\n', 0x1A, 0x10};
  EXPECT_EQ(words::ControlBytes(Word(none)), 0);
  EXPECT_EQ(words::ControlBytes(Word(all)), 8);
}

}  // namespace
}  // namespace vl
