// Terminal input bytes through the key decoder with time moving in small
// and large steps. Every key must be one byte or a zero and a scan code, and
// nothing may stay pending once time has passed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console/keyboard.h"

namespace {

bool WellFormed(const std::string& key) {
  return key.size() == 1 || (key.size() == 2 && key[0] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes say after which input bytes time jumps past the ESC
  // delay; otherwise each byte comes a millisecond after the last.
  const unsigned pauses = data[0] | (data[1] << 8);
  vl::KeyDecoder decoder;
  double now = 0;
  for (size_t i = 2; i < size; ++i) {
    decoder.Feed(data[i], now);
    now += (pauses >> (i % 16)) & 1 ? vl::KeyDecoder::kEscapeDelay * 2 : 0.001;
    double deadline = decoder.Deadline();
    if (deadline >= 0 && deadline > now + vl::KeyDecoder::kEscapeDelay) __builtin_trap();
    for (std::string k = decoder.Next(now); !k.empty(); k = decoder.Next(now)) {
      if (!WellFormed(k)) __builtin_trap();
    }
  }
  now += 1.0;
  for (std::string k = decoder.Next(now); !k.empty(); k = decoder.Next(now)) {
    if (!WellFormed(k)) __builtin_trap();
  }
  if (decoder.Deadline() >= 0) __builtin_trap();
  return 0;
}
