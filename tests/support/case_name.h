// Readable names for table-driven tests, so that `ctest -R` can pick a case.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace vl::test {

// `text` as a gtest name: letters and digits kept, anything else an underscore.
inline std::string Identifier(std::string_view text) {
  std::string out;
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out.empty() ? "_" : out;
}

// `prefix` and `value` in upper-case hex of at least `digits` digits.
inline std::string Hex(const char* prefix, unsigned value, int digits = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return std::string(prefix) + buf;
}

}  // namespace vl::test
