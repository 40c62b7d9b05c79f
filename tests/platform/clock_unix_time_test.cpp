// The clock's Unix time, which the callback limits count by across calls and
// nodes: the virtual clock's as UTC from its date and time of day, every
// clock's local time of a Unix time.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"

namespace vl {
namespace {

// A clock of a test's own, with the base's Unix time and local time.
class FixedClock : public Clock {
 public:
  FixedClock(double tod, Date d) : tod_(tod), date_(d) {}
  double TimeOfDay() override { return tod_; }
  double Monotonic() override { return 0; }
  Date Today() override { return date_; }
  void Idle(double) override {}
  void Sleep(double) override {}
  void WakeOn(int) override {}
  void StopWakingOn(int) override {}

 private:
  double tod_;
  Date date_;
};

TEST(ClockUnixTime, FromTheDateAndTimeOfDayAsUtc) {
  struct Case {
    double tod;
    Date date;
    int64_t unix;
  };
  const Case cases[] = {
      {0, {1, 1, 1970}, 0},
      {12 * 3600.0, {12, 15, 1994}, 787492800},
      {12 * 3600.0 + 0.999, {12, 15, 1994}, 787492800},
      {86399.5, {12, 31, 1999}, 946684799},
      {0, {2, 29, 2000}, 951782400},
      {3600, {12, 31, 1969}, -82800},
  };
  for (const Case& c : cases) {
    VirtualClock v(c.tod, c.date);
    FixedClock f(c.tod, c.date);
    EXPECT_EQ(v.UnixTime(), c.unix) << c.unix;
    EXPECT_EQ(f.UnixTime(), c.unix) << c.unix;
    const LocalTime back = v.ToLocal(c.unix);
    EXPECT_EQ(back.date.year, c.date.year) << c.unix;
    EXPECT_EQ(back.date.month, c.date.month) << c.unix;
    EXPECT_EQ(back.date.day, c.date.day) << c.unix;
    EXPECT_EQ(back.seconds, static_cast<int>(c.tod)) << c.unix;
  }
}

TEST(ClockUnixTime, TheVirtualClockMovesOnAcrossMidnight) {
  VirtualClock v(86399.0, {12, 31, 1999});
  EXPECT_EQ(v.UnixTime(), 946684799);
  v.Advance(1.5);
  EXPECT_EQ(v.UnixTime(), 946684800);
  EXPECT_EQ(v.Today().year, 2000);
  v.Advance(7 * 86400);
  EXPECT_EQ(v.UnixTime(), 946684800 + 7 * 86400);
}

TEST(ClockUnixTime, TheRealClockIsTheSystems) {
  RealClock real;
  const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const int64_t got = real.UnixTime();
  const int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_GE(got, before);
  EXPECT_LE(got, after);
  const LocalTime local = real.ToLocal(got);
  EXPECT_GE(local.seconds, 0);
  EXPECT_LT(local.seconds, 86400);
}

}  // namespace
}  // namespace vl
