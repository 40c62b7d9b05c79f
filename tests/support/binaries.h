// Where the built programs are: VL_BIN (set by CTest) or build/bin.
#pragma once

#include <cstdlib>
#include <string>

namespace vl::test {

inline std::string BinDir() {
  const char* bin = std::getenv("VL_BIN");
  return bin && *bin ? bin : "build/bin";
}

inline std::string Binary(const std::string& name) {
  return BinDir() + "/" + name;
}

// The door itself.
inline std::string Door() {
  return Binary("vouchln");
}

}  // namespace vl::test
