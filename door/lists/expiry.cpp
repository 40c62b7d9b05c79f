#include "door/lists/expiry.h"

#include "platform/failure.h"

namespace vl {

ExpiryDate UpgradeExpiry(ExpiryDate current, Date today, int16_t days) {
  if (days < 0) return current;
  if (days == 0) return {};
  // The DOS door added in 16 bits; a sum past 32767 was its Overflow.
  int day = today.day + days;
  if (day > 32767) throw Failure(failure::kOverflow);
  int month = today.month;
  int year = today.year % 100;
  while (day > 30) {
    day -= 30;
    ++month;
  }
  while (month > 12) {
    month -= 12;
    ++year;
  }
  if (month == 2 && day > 28) day = 28;
  // At most 99 + 32767 / 360 years: the year always fits its byte.
  return {static_cast<uint8_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

}  // namespace vl
