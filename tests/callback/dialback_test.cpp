/*
 * Runs the dial-back stage and the final hang-up stage against a simulated modem line and checks
 * what the line, the local screen and the caller got. A test puts its settings into fx, calls
 * Start, then scripts the modem and the replies to prompts, and RunFrom plays the door from the
 * given stage to its end. The Ending it returns holds the reason and the time. The line's log and
 * counters tell which modem actions were taken and when. The table tests call Start anew for each
 * case, and the counts they expect are per case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "door/callback/dial_back.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::CallbackTest;
using test::Count;
using test::Ending;
using test::SimLine;

using Why = DoorEnd::Why;

class DialBackTest : public CallbackTest {
 protected:
  // Called before Start, which works from the settings in fx. Negative values survive the cast to
  // 16 bits, so -2 attempts stay -2.
  void SetDialing(int attempts, int secondsPerDial) {
    fx.door.dialAttempts = static_cast<int16_t>(attempts);
    fx.door.secondsPerDial = static_cast<int16_t>(secondsPerDial);
  }
  // The local rows from the one holding "Disconnecting..." on, trimmed.
  std::vector<std::string> RowsFromDisconnect() {
    std::vector<std::string> rows;
    for (int r = 1; r <= 24; ++r) {
      std::string row = local().RowTrimmed(r);
      // rfind from position 0 can match only at the start of the row, so this is a prefix test. It
      // applies until the first row is taken; after that a blank row ends the block.
      if (rows.empty() && row.rfind("Disconnecting...", 0) != 0) continue;
      if (row.empty()) break;
      rows.push_back(row);
    }
    return rows;
  }
  // Compares whole entries, not parts of them: "dial" would not count "dial 5551234".
  long LogCount(const std::string& entry) {
    return std::count(line().log.begin(), line().log.end(), entry);
  }
};

// The n to "go on? " leads back to the first screen, and the n to that screen's "continue? " then
// ends the door with kNormal.
TEST_F(DialBackTest, NoGoesBackToTheOpeningQuestionWithoutTouchingTheLine) {
  Start();
  line().When("go on? ", "n");
  line().When("continue? ", "n");
  Ending e = RunFrom(Stage::kDialBack);
  EXPECT_EQ(e.why, Why::kNormal);
  const std::string& raw = line().caller().raw;
  // One unbroken stretch from the DISC screen to the FIRST screen, so extra output between them
  // fails the test.
  EXPECT_NE(
      raw.find("DISC screen\x1b[0m\r\n \r\n \r\n \r\n\x1b[1;34m              Are you SURE you "
               "want to go on? \x1b[0;31m[\x1b[1;31mY\x1b[0;31m/n\x1b[0;31m] "
               "\x1b[1;37mNo\r\n\x1b[1;33mFIRST screen"),
      std::string::npos);
  EXPECT_EQ(raw.find("Disconnecting"), std::string::npos);
  EXPECT_EQ(line().dtrDrops, 0);
  EXPECT_EQ(line().dials, 0);
  EXPECT_EQ(LogCount("watch 0"), 0);
}

TEST_F(DialBackTest, NoAnswerShowsEveryRoundThenEnds) {
  SetDialing(3, 40);
  // The pause counts from the nearest whole second: from 1000.01 it ends at 1003, which is 2.99 s.
  Start(1000.01);
  line().When("go on? ", "\r");  // ENTER is yes
  int32_t secondsLeft = s().call().secondsLeft;
  Ending e = RunFrom(Stage::kDialBack);
  EXPECT_EQ(e.why, Why::kNormal);
  EXPECT_TRUE(e.watchOn);
  EXPECT_EQ(RowsFromDisconnect(), (std::vector<std::string>{
                                      "Disconnecting...Attempt # 1 Dropping DTR",
                                      "Raising DTR",
                                      "Dialing 5551234...",
                                      "Attempt # 2 Dropping DTR",
                                      "Raising DTR",
                                      "Dialing 5551234...",
                                      "Attempt # 3 Dropping DTR",
                                      "Raising DTR",
                                      "Dialing 5551234...",
                                  }));
  // "Attempt # 1 " in green, the rest of the line and the next in bright white.
  int row = local().Row() - 9;
  // "Disconnecting..." fills columns 1 to 16 and "Attempt # 1 " with its blank 17 to 28, so column
  // 29 is the D of "Dropping". The cursor stands one row below the nine printed, so Row() - 9 is
  // the first of them.
  EXPECT_EQ(local().At(row, 1).attr, 0x0A);
  EXPECT_EQ(local().At(row, 17).attr, 0x02);
  EXPECT_EQ(local().At(row, 28).attr, 0x02);
  EXPECT_EQ(local().At(row, 29).attr, 0x0F);
  EXPECT_EQ(local().At(row + 1, 1).attr, 0x0F);
  EXPECT_EQ(line().dtrDrops, 3);
  EXPECT_EQ(line().dials, 3);
  // 2.99 s before the hang-up, then 3 + 4 + 40 s a round.
  EXPECT_NEAR(e.at, 2.99 + 3 * 47, 0.1);
  // The watch counted only the pause before the hang-up: its whole seconds.
  EXPECT_EQ(secondsLeft - s().call().secondsLeft, 3);
  // The caller saw the clear and "Disconnecting...", and nothing after it.
  const std::string& raw = line().caller().raw;
  const std::string tail = "\x1b[1;37mYes\r\n\f\r\n\x1b[1;32mDisconnecting...";
  // The sizes are unsigned: with less output than the tail, the subtraction below would wrap
  // around.
  ASSERT_GE(raw.size(), tail.size());
  EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
}

TEST_F(DialBackTest, DialTimesAndAttempts) {
  struct Case {
    const char* what;
    double timeOfDay;
    int attempts, secondsPerDial;
    int dtrDrops;
    double lasts;  // from the yes to the end
  };
  // A start at 1000.7 counts from 1001, so its pause ends at 1004, after 3.3 s. Each attempt then
  // adds 3 + 4 s and the dial time, where a negative dial time counts as 0.
  const Case cases[] = {
      {"no attempts", 1000.01, 0, 40, 0, 2.99},
      {"negative attempts", 1000.01, -2, 40, 0, 2.99},
      {"one attempt", 1000.01, 1, 40, 1, 2.99 + 47},
      {"0 s a dial", 1000.01, 2, 0, 2, 2.99 + 2 * 7},
      {"negative seconds a dial", 1000.01, 2, -5, 2, 2.99 + 2 * 7},
      {"pause before the hang-up rounded up", 1000.7, 1, 5, 1, 3.3 + 12},
      // The dial wait starts at 23:59:50 and ends at midnight, not 40 s on.
      {"midnight cuts the dial wait", 86380.01, 1, 40, 1, 2.99 + 7 + 10},
  };
  for (const Case& c : cases) {
    SetDialing(c.attempts, c.secondsPerDial);
    Start(c.timeOfDay);
    line().When("go on? ", "y");
    Ending e = RunFrom(Stage::kDialBack);
    EXPECT_EQ(e.why, Why::kNormal) << c.what;
    EXPECT_NEAR(e.at, c.lasts, 0.1) << c.what;
    EXPECT_EQ(line().dtrDrops, c.dtrDrops) << c.what;
    // Nobody answers, so each hang-up is followed by one dial and both counts share a column.
    EXPECT_EQ(line().dials, c.dtrDrops) << c.what;
    if (c.attempts <= 0) {
      // Never hung up: the caller is still there for the host.
      EXPECT_EQ(line().onLine(), &line().caller()) << c.what;
      EXPECT_EQ(LogCount("watch 0"), 0) << c.what;
      EXPECT_EQ(RowsFromDisconnect(), std::vector<std::string>{"Disconnecting..."}) << c.what;
    }
  }
}

TEST_F(DialBackTest, ModemsThatKeepTheCarrier) {
  struct Case {
    const char* what;
    std::function<void(SimLine&)> modem;
    int attempts;
    int dtrDrops, hangUpCommands, dials;
  };
  // A round that leaves the carrier up is repeated, and after three such rounds the door ends
  // without dialling. In the second case one attempt takes two rounds, hence 2 drops, 2 commands
  // and 1 dial.
  const Case cases[] = {
      {"slow to drop: the command ends it", [](SimLine& l) { l.dtrHangUpDelay = 4; }, 1, 1, 1, 1},
      {"carrier back after ATH0 once", [](SimLine& l) { l.carrierAfterHangUpCommand = 1; }, 1, 2, 2,
       1},
      // The bound ends the dial-back, not just the attempt.
      {"carrier back after every ATH0: gives up",
       [](SimLine& l) { l.carrierAfterHangUpCommand = 99; }, 2, 3, 3, 0},
      {"deaf to DTR and to both escapes: gives up",
       [](SimLine& l) {
         l.dtrIgnored = true;
         l.escape = SimLine::Escape::kNone;
       },
       2, 3, 3, 0},
      {"never drops: gives up", [](SimLine& l) { l.carrierIgnoresHangUp = true; }, 2, 3, 3, 0},
  };
  for (const Case& c : cases) {
    SetDialing(c.attempts, 5);
    Start();
    c.modem(line());
    line().When("go on? ", "y");
    Ending e = RunFrom(Stage::kDialBack);
    EXPECT_EQ(e.why, Why::kNormal) << c.what;
    EXPECT_TRUE(e.watchOn) << c.what;
    EXPECT_EQ(line().dtrDrops, c.dtrDrops) << c.what;
    EXPECT_EQ(LogCount("hangup command"), c.hangUpCommands) << c.what;
    EXPECT_EQ(line().dials, c.dials) << c.what;
    // Repeats keep the attempt number.
    std::string all;
    for (const std::string& r : RowsFromDisconnect()) all += r + "\n";
    // The first of these rows begins with "Disconnecting...", but the text is searched for
    // anywhere, so that round counts too.
    EXPECT_EQ(Count(all, "Attempt # 1 Dropping DTR\nRaising DTR\n"), c.dtrDrops) << c.what;
    // The cases that give up allow two attempts, so a second one here would mean that the bound
    // had ended just the first.
    EXPECT_EQ(Count(all, "Attempt # 2"), 0u) << c.what;
    EXPECT_EQ(Count(all, "Dialing 5551234...\n"), c.dials) << c.what;
  }
}

// What the modem saw from the first DTR drop to the dial, the mode switches
// left out.
std::vector<std::string> HangUpToDial(const SimLine& l) {
  std::vector<std::string> seen;
  // Without a "dtr 0" entry the search gives end() and the result is empty.
  auto from = std::find(l.log.begin(), l.log.end(), "dtr 0");
  for (auto it = from; it != l.log.end(); ++it) {
    if (it->rfind("watch ", 0) == 0) continue;
    seen.push_back(*it);
    // The dial is kept as the last entry; the connect and what follows it are left out.
    if (it->rfind("dial ", 0) == 0) break;
  }
  return seen;
}

// The callee answers 2 s into a 5-second dial, so the first of the three attempts connects once
// the modem is hung up. The expected logs also show that the separate "+++" is sent just to the
// modem that still has its carrier after the first command.
TEST_F(DialBackTest, EveryModemIsHungUpAndDialledOnTheFirstAttempt) {
  struct Case {
    const char* what;
    std::function<void(SimLine&)> modem;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      // Nothing more than before reaches a modem that obeys DTR.
      {"obeys DTR",
       [](SimLine&) {},
       {"dtr 0", "line dropped (dtr)", "dtr 1", "send +++ATH0\\r\\n", "hangup command",
        "send ATDT 5551234\\r\\n", "dial 5551234"}},
      {"ignores DTR (AT&D0)",
       [](SimLine& l) { l.dtrIgnored = true; },
       {"dtr 0", "dtr 1", "send +++ATH0\\r\\n", "hangup command", "line dropped (ath)",
        "send ATDT 5551234\\r\\n", "dial 5551234"}},
      {"ignores DTR, honours only the guarded escape",
       [](SimLine& l) {
         l.dtrIgnored = true;
         l.escape = SimLine::Escape::kGuardedOnly;
       },
       {"dtr 0", "dtr 1", "send +++ATH0\\r\\n", "hangup command", "send +++", "escape",
        "hangup command", "line dropped (ath)", "send ATDT 5551234\\r\\n", "dial 5551234"}},
  };
  for (const Case& c : cases) {
    SetDialing(3, 5);
    Start();
    c.modem(line());
    line().SetCallee("5551234", {true, 2, -1, {}});
    line().When("go on? ", "y");
    RunFrom(Stage::kDialBack);
    EXPECT_EQ(HangUpToDial(line()), c.seen) << c.what;
    EXPECT_EQ(line().dtrDrops, 1) << c.what;
    EXPECT_NE(std::find(line().log.begin(), line().log.end(), "connect"), line().log.end())
        << c.what;
    std::string rows;
    for (const std::string& r : RowsFromDisconnect()) rows += r + "\n";
    EXPECT_EQ(Count(rows, "Attempt #"), 1u) << c.what;
  }
}

TEST_F(DialBackTest, TheGuardedEscapeKeepsItsSilences) {
  // A guard time the door's silences cover hangs the modem up; a longer one
  // than they allow never sees the escape.
  // A modem slow to drop the carrier after the command is still waited for
  // within the round.
  struct Case {
    double guardTime;
    double dropsAfter;
    bool hungUp;
  };
  for (const Case& c :
       {Case{1.0, 0, true}, Case{1.4, 0, true}, Case{1.0, 1.2, true}, Case{2.0, 0, false}}) {
    SetDialing(1, 5);
    Start();
    line().dtrIgnored = true;
    line().escape = SimLine::Escape::kGuardedOnly;
    line().guardTime = c.guardTime;
    line().escapedHangUpDelay = c.dropsAfter;
    line().When("go on? ", "y");
    RunFrom(Stage::kDialBack);
    const auto& sends = line().sends;
    // Finds the send that is exactly "+++"; the "+++ATH0" line before it is a different string.
    // The two checks on i keep both of its neighbours inside sends.
    auto plus = std::find(sends.begin(), sends.end(), "+++");
    ASSERT_NE(plus, sends.end()) << c.guardTime;
    auto i = static_cast<size_t>(plus - sends.begin());
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, sends.size());
    EXPECT_EQ(sends[i - 1], "+++ATH0\r\n");
    EXPECT_EQ(sends[i + 1], "ATH0\r");
    // sendTimes runs parallel to sends, so the differences are the silences before and after the
    // escape.
    EXPECT_GE(line().sendTimes[i] - line().sendTimes[i - 1], 1.0) << c.guardTime;
    EXPECT_GE(line().sendTimes[i + 1] - line().sendTimes[i], 1.0) << c.guardTime;
    EXPECT_EQ(line().dials, c.hungUp ? 1 : 0) << c.guardTime;
    // A modem that stays on the line gets a DTR drop in each of the kHangUpRounds rounds; one that
    // hangs up needs a single round.
    EXPECT_EQ(line().dtrDrops, c.hungUp ? 1 : kHangUpRounds) << c.guardTime;
  }
}

// A loss in the pause must end the door before it acts on the line: no DTR drop, no dial, and the
// watch not yet switched off.
TEST_F(DialBackTest, CallerWhoHangsUpDuringThePauseIsACarrierLoss) {
  // Early in the pause the watch's second notices; in its last moments, after
  // the last second, the look before the watch goes off does.
  for (double after : {1.2, 2.97}) {
    Start();
    line().When("go on? ", "y");
    line().HangUpWhen("Disconnecting...", after);
    Ending e = RunFrom(Stage::kDialBack);
    EXPECT_EQ(e.why, Why::kCarrierLost) << after;
    // A carrier lost at 1.2 s is noticed on the next beat, at about 2 s; one lost at 2.97 s is
    // noticed when the pause ends.
    EXPECT_NEAR(e.at, after < 2 ? 2.0 : 2.99, 0.05) << after;
    EXPECT_EQ(line().dtrDrops, 0) << after;
    EXPECT_EQ(line().dials, 0) << after;
    EXPECT_EQ(LogCount("watch 0"), 0) << after;
    EXPECT_NE(h->console.transcript().find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos)
        << after;
  }
}

TEST_F(DialBackTest, TheWatchIsOffWhileItDials) {
  // Four seconds left: the pause takes three; the 30-second dial would use the
  // rest many times over, yet only the first tick after the connect ends it.
  SetDialing(1, 40);
  Start();
  s().call().secondsLeft = 4;
  // An answer after 30 s falls within the 40 s set above, so the single attempt connects.
  line().SetCallee("5551234", {true, 30, -1, {}});
  line().When("go on? ", "y");
  Ending e = RunFrom(Stage::kDialBack);
  EXPECT_EQ(e.why, Why::kTimeUp);
  auto connect = std::find(line().log.begin(), line().log.end(), "connect");
  ASSERT_NE(connect, line().log.end());
  // logTimes holds the time of the entry at the same index in log, on the clock e.at uses, so the
  // two can be subtracted.
  double connectedAt = line().logTimes[static_cast<size_t>(connect - line().log.begin())];
  EXPECT_NEAR(e.at - connectedAt, 1.0, 0.01);
  EXPECT_EQ(LogCount("flush"), 0);
}

// The full stage holds DTR low for 5 s, sends the command, waits 4 s and holds DTR low for 5 s
// again: 5 + 4 + 5 = 14. When the line drops at 0.2 s, the watch ends the stage at its next beat,
// at 1.0.
TEST_F(DialBackTest, FinalHangUp) {
  struct Entry {
    std::string what;
    double at;
  };
  struct Case {
    const char* what;
    bool local, stubborn;
    Why why;
    std::vector<Entry> log;
    double lasts;
  };
  const Case cases[] = {
      {"the modem drops the line on DTR",
       false,
       false,
       Why::kCarrierLost,
       {{"dtr 0", 0}, {"line dropped (dtr)", 0.2}},
       1.0},
      {"a stubborn modem gets the whole sequence",
       false,
       true,
       Why::kNormal,
       {{"dtr 0", 0},
        {"dtr 1", 5},
        {"send +++ATH0\\r\\n", 5},
        {"hangup command", 5},
        {"dtr 0", 9},
        {"dtr 1", 14}},
       14},
      {"local: the pauses alone", true, false, Why::kNormal, {}, 14},
  };
  for (const Case& c : cases) {
    // Nothing in the loop sets this back, so the local case has to stand last.
    if (c.local) fx.host.bytes[HostConfig::kComPort] = 0;
    Start(1000.0);
    line().carrierIgnoresHangUp = c.stubborn;
    // Entries logged before this point belong to the start, not to the stage.
    size_t from = line().log.size();
    Ending e = RunFrom(Stage::kFinalHangUp);
    EXPECT_EQ(e.why, c.why) << c.what;
    EXPECT_NEAR(e.at, c.lasts, 0.01) << c.what;
    std::vector<Entry> got;
    for (size_t i = from; i < line().log.size(); ++i)
      if (line().log[i] != "close") got.push_back({line().log[i], line().logTimes[i]});
    // Stops before the loop below, which indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.log.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].what, c.log[i].what) << c.what;
      EXPECT_NEAR(got[i].at, c.log[i].at, 0.01) << c.what;
    }
    // The send mode stays 1 and the watch stays on throughout.
    EXPECT_NE(line().watchMode, 0) << c.what;
    EXPECT_EQ(e.watchOn, true) << c.what;
    if (c.local) {
      EXPECT_TRUE(line().sent.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vl
