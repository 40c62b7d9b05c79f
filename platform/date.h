// A calendar date as the clock gives it.
#pragma once

namespace vl {

struct Date {
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int year = 1994;  // full year
};

// A moment as the local clock on the wall shows it.
struct LocalTime {
  Date date;
  int seconds = 0;  // since local midnight
};

}  // namespace vl
