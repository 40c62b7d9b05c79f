// Little-endian fields of the DOS records, read and written byte by byte, so
// no alignment, packing or host byte order matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vl {

inline int16_t GetI16(std::span<const uint8_t> rec, size_t off) {
  return static_cast<int16_t>(static_cast<uint16_t>(rec[off] | (rec[off + 1] << 8)));
}

inline int32_t GetI32(std::span<const uint8_t> rec, size_t off) {
  uint32_t u = static_cast<uint32_t>(rec[off]) | static_cast<uint32_t>(rec[off + 1]) << 8 |
               static_cast<uint32_t>(rec[off + 2]) << 16 |
               static_cast<uint32_t>(rec[off + 3]) << 24;
  return static_cast<int32_t>(u);
}

inline void PutI16(std::span<uint8_t> rec, size_t off, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  rec[off] = static_cast<uint8_t>(u & 0xFF);
  rec[off + 1] = static_cast<uint8_t>(u >> 8);
}

inline void PutI32(std::span<uint8_t> rec, size_t off, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (size_t i = 0; i < 4; ++i) rec[off + i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

}  // namespace vl
