// VOUCHLN.CFG as bytes, written out by hand: what a new file holds from
// offset 20 on.
#pragma once

#include <cstdint>
#include <vector>

namespace vl::test {

inline std::vector<uint8_t> DefaultTail() {
  std::vector<uint8_t> b = {0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x41, 0x54, 0x44, 0x54};
  b.insert(b.end(), 16, 0x20);
  b.insert(b.end(), 8, 0x00);
  b.insert(b.end(), {0x34, 0x31, 0x36, 0x00, 0x53, 0x59, 0x53, 0x4F, 0x50});
  b.insert(b.end(), 15, 0x20);
  return b;
}

}  // namespace vl::test
