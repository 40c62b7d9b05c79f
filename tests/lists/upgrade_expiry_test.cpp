/*
 * Checks expiry arithmetic that adds days to today's day of the month and carries in months of 30
 * days. One test compares dates over a table, the other passes the 16-bit limit and expects a
 * thrown failure.
 */
#include <gtest/gtest.h>

#include "door/lists/expiry.h"
#include "platform/failure.h"

namespace vl {
namespace {

TEST(UpgradeExpiry, ThirtyDayMonthsAndAShortFebruary) {
  struct Case {
    Date today;
    int16_t days;
    ExpiryDate expected;
  };
  const ExpiryDate kept{94, 6, 1};
  // Day 15 plus 32752 is 32767: 1092 months of 30 days and 7 over, so 91 years after 94 gives 185,
  // month 12, day 7. Zero days gives an all-zero date, while a negative count returns the old one.
  const Case cases[] = {
      {{12, 15, 1994}, 30, {95, 1, 15}},     {{1, 31, 1995}, 1, {95, 2, 2}},
      {{1, 30, 1995}, 30, {95, 2, 28}},   // day 30 of February, cut
      {{12, 20, 1999}, 15, {100, 1, 5}},  // the year counts on past 99
      {{1, 29, 1995}, 29, {95, 2, 28}},      {{1, 1, 1995}, 30, {95, 2, 1}},
      {{3, 30, 1995}, 1, {95, 4, 1}},  // March has 30 days here
      {{12, 20, 2005}, 15, {6, 1, 5}},       {{6, 10, 2000}, 365, {1, 6, 15}},
      {{12, 15, 1994}, 32752, {185, 12, 7}},  // the day sum is exactly 32767
      {{12, 15, 1994}, 0, {0, 0, 0}},        {{12, 15, 1994}, -1, kept},
      {{12, 15, 1994}, -32768, kept},
  };
  for (const Case& c : cases) {
    ExpiryDate got = UpgradeExpiry(kept, c.today, c.days);
    EXPECT_EQ(got, c.expected) << c.today.month << "/" << c.today.day << "/" << c.today.year
                               << " + " << c.days << " gives " << int{got.month} << "/"
                               << int{got.day} << "/" << int{got.year};
  }
}

TEST(UpgradeExpiry, DaySumPast32767IsAnOverflow) {
  // Day 16 plus 32752 is 32768, one past the limit.
  for (auto [day, days] : {std::pair{16, 32752}, {1, 32767}, {31, 32767}}) {
    try {
      UpgradeExpiry({}, {1, day, 1995}, static_cast<int16_t>(days));
      ADD_FAILURE() << day << " + " << days;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kOverflow);
      EXPECT_EQ(f.number(), 6);
    }
  }
}

}  // namespace
}  // namespace vl
