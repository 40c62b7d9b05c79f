// Line speeds in bit/s and the termios codes that stand for them.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>

namespace vl {

struct SpeedCode {
  int32_t bps;
  speed_t code;
};

inline constexpr std::array<SpeedCode, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// The speeds a host record can give the door, by rate code 0-9 (7, 8 and
// 9 are also the fixed speeds).
inline constexpr std::array<int32_t, 10> kRateCodeSpeeds{110,  150,  300,  600,   1200,
                                                         2400, 4800, 9600, 19200, 38400};

inline std::optional<speed_t> SpeedCodeFor(int32_t bps) {
  for (const SpeedCode& s : kSpeeds)
    if (s.bps == bps) return s.code;
  return std::nullopt;
}

// 0 for B0 or a code not in the table.
inline int32_t BpsFor(speed_t code) {
  for (const SpeedCode& s : kSpeeds)
    if (s.code == code) return s.bps;
  return 0;
}

}  // namespace vl
