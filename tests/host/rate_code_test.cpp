// CONFIG.SL2's rate codes in bit/s, the locked ones, and which one wins.
#include <gtest/gtest.h>

#include "door/host/host_config.h"

namespace vl {
namespace {

TEST(RateCode, SpeedsOfTheCodesAndTheLocks) {
  const struct {
    uint8_t code;
    int32_t rate, locked;
  } cases[] = {
      {0, 110, 0},       {1, 150, 0},       {2, 300, 0},  {3, 600, 0},
      {4, 1200, 0},      {5, 2400, 0},      {6, 4800, 0}, {7, 9600, 9600},
      {8, 19200, 19200}, {9, 38400, 38400}, {10, 0, 0},   {255, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateCodeSpeed(c.code), c.rate) << int{c.code};
    EXPECT_EQ(LockedSpeed(c.code), c.locked) << int{c.code};
  }
}

TEST(RateCode, PortSpeedTakesTheLockThenTheRateOnlyWhenRemote) {
  const struct {
    uint8_t remote, rate, locked;
    int32_t speed;
  } cases[] = {
      {1, 5, 0, 2400},   {1, 5, 8, 19200}, {1, 5, 6, 2400}, {1, 10, 0, 0},
      {1, 10, 9, 38400}, {0, 5, 8, 0},     {2, 0, 0, 110},
  };
  for (const auto& c : cases) {
    HostConfig h;
    h.bytes[HostConfig::kRemoteFlag] = c.remote;
    h.bytes[HostConfig::kRateCode] = c.rate;
    h.bytes[HostConfig::kLockedRateCode] = c.locked;
    EXPECT_EQ(PortSpeed(h), c.speed) << int{c.remote} << " " << int{c.rate} << " " << int{c.locked};
  }
}

}  // namespace
}  // namespace vl
