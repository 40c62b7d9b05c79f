// What the list fuzzers share: an input taken apart the same way, and the
// file the list readers take a path to (one per fuzzing process under
// $TMPDIR, rewritten for each input and removed at exit).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vl::fuzz {

// A list fuzzer's input: the piece size the readers are fed in, the seven
// digits of a local number, and the list's bytes.
struct ListInput {
  size_t piece;
  std::string number;
  std::string_view list;
};

// Byte 0 gives the piece (1-32), bytes 1-7 the number (digits as they are,
// any other byte folded into one), the rest the list; false when the input
// is too short for the first two.
inline bool SplitListInput(const uint8_t* data, size_t size, ListInput& out) {
  if (size < 8) return false;
  out.piece = data[0] % 32 + 1;
  out.number.clear();
  for (size_t i = 1; i <= 7; ++i)
    out.number += data[i] >= '0' && data[i] <= '9' ? static_cast<char>(data[i])
                                                   : static_cast<char>('0' + data[i] % 10);
  out.list = std::string_view(reinterpret_cast<const char*>(data) + 8, size - 8);
  return true;
}

inline std::string InputPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vl_fuzz_" + std::to_string(getpid()) + ".SL2";
}

inline const std::string& WriteInputFile(std::string_view bytes) {
  static const std::string path = InputPath();
  // Registered after path's own destructor, so it runs before it.
  static const bool removed = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)removed;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) __builtin_trap();
  std::fclose(f);
  return path;
}

}  // namespace vl::fuzz
