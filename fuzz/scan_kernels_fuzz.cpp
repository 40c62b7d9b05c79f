// Every compiled form of each list-scanning kernel against its scalar form,
// at every offset of the input. Any difference traps.
//
// Input: bytes 0-1 are the number's first two characters, the rest (up to
// 512 bytes, so each input stays quick) is scanned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/list_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string differs = vl::test::KernelDisagreement(
      bytes.substr(0, 512), static_cast<char>(data[0]), static_cast<char>(data[1]));
  if (!differs.empty()) __builtin_trap();
  return 0;
}
