// The list readers take a path: one file per fuzzing process under $TMPDIR,
// rewritten for each input and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vl::fuzz {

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
