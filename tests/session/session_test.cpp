// The session: its status line, and the carrier watch ending a whole call.
#include "door/session/session.h"

#include <gtest/gtest.h>

#include "door/run/door.h"
#include "platform/log.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

// The name fills a field of 26 after "User: ", so a 25-letter name keeps one space before
// "Access:", while a 40-letter one is cut to 26 and touches it. Access starts at column 33 and
// Time at column 54 in each case.
TEST(StatusLine, FieldsSitInTheirColumns) {
  struct Case {
    std::string name;
    int a1, a2;
    // Seconds since midnight, shown with the fraction dropped: 61.5 reads 00:01:01, and 86399.99
    // stays at 23:59:59.
    double time;
    std::string expected;
  };
  const Case cases[] = {
      {"JOHN DOE", 10, 5, 13 * 3600 + 5 * 60 + 9,
       "User: JOHN DOE                  Access:  10/ 5       Time:  13:05:09          "},
      {std::string(25, 'N'), 255, 255, 0,
       "User: NNNNNNNNNNNNNNNNNNNNNNNNN Access:  255/ 255    Time:  00:00:00          "},
      {std::string(40, 'X'), -1, 32767, 86399.99,
       "User: XXXXXXXXXXXXXXXXXXXXXXXXXXAccess:  -1/ 32767   Time:  23:59:59          "},
      {"", 0, 0, 61.5,
       "User:                           Access:  0/ 0        Time:  00:01:01          "},
  };
  for (const Case& c : cases) {
    std::string line = StatusLine(c.name, c.a1, c.a2, c.time);
    EXPECT_EQ(line.size(), 78u);
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

class LocalDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 makes the session local, so these tests script `h.console` and not `h.line`. The
    // edited byte needs WriteHost to reach the door, since Run passes it just the directory.
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
  }
  HostFixture fx;
};

TEST_F(LocalDoor, SummaryIsWipedAndStatusLineAppearsEachSecond) {
  DoorHarness h(13 * 3600 + 59 * 60 + 58.0);
  // Empty keys type nothing; the entry only moves the console's search past the prompt.
  h.console.When("continue? ", "");
  // Answer no after three seconds have been shown.
  h.console.TypeAfter(3.5, "n");
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_EQ(h.local().RowTrimmed(1), "FIRST screen");
  EXPECT_EQ(h.local().RowTrimmed(25),
            "User: JOHN DOE                  Access:  1/ 0        Time:  14:00:01");
  for (int c = 1; c <= 78; ++c) EXPECT_EQ(h.local().At(25, c).attr, 0x1F) << c;
  EXPECT_EQ(h.local().At(25, 79).attr, 0x07);
  // Ticks at 1, 2 and 3 seconds take one off each. The answer at 3.5 comes before the fourth, so
  // the time on row 25 stops at 13:59:58 + 3 = 14:00:01.
  EXPECT_EQ(h.session.call().secondsLeft, 3600 - 3);
  // Equal first and last positions mean the word was not drawn twice.
  EXPECT_EQ(h.console.transcript().find("LOCAL"), h.console.transcript().rfind("LOCAL"));
  EXPECT_NE(h.console.transcript().find("Time Left:  3600 "), std::string::npos);
}

TEST_F(LocalDoor, EndsByItselfWhenTheTimeIsUsedUp) {
  for (int minutes : {0, 1}) {
    fx.host.bytes[HostConfig::kMinutesLeft] = static_cast<uint8_t>(minutes);
    fx.WriteHost();
    DoorHarness h;
    double start = 0;
    h.console.When("continue? ", "");
    RecordingSink log;
    SetLogSink(&log);
    EXPECT_EQ(h.Run(fx), 0);
    // Unhooked before the first ASSERT, which would leave the test, and destroy `log`, with the
    // sink still set.
    SetLogSink(nullptr);
    // It ended because the time ran out, not for any other reason.
    ASSERT_GE(log.lines.size(), 2u) << minutes;
    EXPECT_EQ(log.lines[log.lines.size() - 2], "time used up during the opening question")
        << minutes;
    EXPECT_TRUE(log.lines.back().starts_with("call ended: time used up, ")) << minutes;
    double ran = h.clock.Monotonic() - start;
    // Even 0 minutes lasts one second, because the time left is judged on the tick.
    double expected = minutes == 0 ? 1.0 : 60.0;
    EXPECT_NEAR(ran, expected, 0.3) << minutes;
    // The last tick draws no status line: it ends at once.
    if (minutes == 1) {
      EXPECT_NE(h.local().RowTrimmed(25).find("User: JOHN DOE"), std::string::npos);
    }
    EXPECT_EQ(h.console.restores, 1);
  }
}

TEST_F(LocalDoor, NoAtTheOpeningQuestionEndsAndWritesNothing) {
  std::string users = fx.Read(fx.HostFile("USER.SL2"));
  std::string config = fx.Read(fx.HostFile("CONFIG.SL2"));
  DoorHarness h;
  h.console.When("continue? ", "N");
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_NE(h.console.transcript().find("[Y/n] No"), std::string::npos);
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), config);
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

TEST(RemoteDoor, CarrierLossEndsWithinASecondAndClosesThePort) {
  HostFixture fx;
  DoorHarness h;
  h.line.When("continue? ", "");
  h.line.HangUp(2.2);
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_LE(h.clock.Monotonic(), 3.3);
  // Written right behind the status line: it wraps from column 79 and scrolls.
  EXPECT_EQ(h.local().RowTrimmed(24), "RRIER LOST!! -- RETURN TO BBS");
  // substr counts from 0, so 78 is column 79: the two letters that fit behind the 78-column status
  // line, moved up to row 23 by two scrolls.
  EXPECT_EQ(h.local().RowText(23).substr(78), "CA");
  EXPECT_EQ(h.line.log.back(), "close");
  EXPECT_EQ(h.line.dtrDrops, 0);
  // The notice belongs to the local screen; no part of it goes out on the line.
  EXPECT_EQ(h.line.sent.find("CARRIER"), std::string::npos);
}

}  // namespace
}  // namespace vl
