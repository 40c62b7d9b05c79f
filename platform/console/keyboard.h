// Keys as the PC gave them: an ordinary key is its byte; a cursor or function
// key is a zero byte and its scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vl {

namespace scan_code {
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                         kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59, kF10 = 68,
                         kF11 = 133, kF12 = 134;
}

inline std::string ExtendedKey(uint8_t scanCode) {
  return std::string(1, '\0') + char(scanCode);
}

// Terminal input bytes -> PC keys. Pure: time comes from outside, so a lone
// ESC (delivered once `kEscapeDelay` has passed with nothing after it) is
// testable.
class KeyDecoder {
 public:
  static constexpr double kEscapeDelay = 0.025;
  void Feed(uint8_t byte, double now);
  void Feed(std::string_view bytes, double now) {
    for (char c : bytes) Feed(static_cast<uint8_t>(c), now);
  }
  // The next complete key ("" when none is ready at `now`).
  std::string Next(double now);
  // When a pending partial sequence resolves by itself (lone ESC); negative
  // when nothing is pending.
  double Deadline() const;

 private:
  void Decode(double now, bool timedOut);
  std::string pending_;
  double pendingSince_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace vl
