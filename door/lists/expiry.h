// The expiry date an upgraded account gets.
#pragma once

#include <cstdint>

#include "door/host/user_file.h"
#include "platform/date.h"

namespace vl {

// `days` from `today` with every month 30 days long and February cut to 28;
// 0 clears the date, a negative value keeps `current`. Throws failure::kOverflow when
// the day plus `days` exceeds 32767.
ExpiryDate UpgradeExpiry(ExpiryDate current, Date today, int16_t days);

}  // namespace vl
