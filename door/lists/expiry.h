// The expiry date an upgraded account gets.
#pragma once

#include <cstdint>

#include "platform/date.h"

namespace vl {

// ExpiryYear/Month/Day of the user record; all 0 means no expiry.
struct ExpiryDate {
  uint8_t year = 0;  // last two digits, counting on past 99
  uint8_t month = 0;
  uint8_t day = 0;
  bool operator==(const ExpiryDate&) const = default;
};

// `days` from `today` with every month 30 days long and February cut to 28;
// 0 clears the date, a negative value keeps `current`. Throws failure::kOverflow when
// the day plus `days` exceeds 32767.
ExpiryDate UpgradeExpiry(ExpiryDate current, Date today, int16_t days);

}  // namespace vl
