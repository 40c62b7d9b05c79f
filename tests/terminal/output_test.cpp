#include "door/terminal/output.h"

#include <gtest/gtest.h>

#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;

struct OutputCase {
  const char* what;
  bool ansi, local;
  bool line;
  std::string text;
  Pen pen;
  std::string sent;       // what the caller receives
  std::string localText;  // what the local screen shows on row 1
  int localFg;            // local foreground after the call (start: 7)
  int row;                // local cursor row after
};

TEST(SendLineAndSendText, ColourSequencesOnlyWhereTheyBelong) {
  const OutputCase cases[] = {
      {"empty line", 0, 0, true, "", {0, 0}, " \r\n", "", 7, 2},
      {"empty text with colour", 1, 0, false, "", {31, 1}, "\x1b[1;31m ", "", 12, 1},
      {"bright white line", 1, 0, true, "Yes", {37, 1}, "\x1b[1;37mYes\r\n", "Yes", 15, 2},
      {"no ANSI: no escape, colour kept", 0, 0, true, "Yes", {37, 1}, "Yes\r\n", "Yes", 7, 2},
      {"local ANSI: colour follows, nothing sent", 1, 1, true, "Yes", {34, 1}, "", "Yes", 9, 2},
      {"fg 0 bright 1: nothing changes", 1, 0, false, "x", {0, 1}, "x", "x", 7, 1},
      {"red not bright", 1, 0, false, "r", {31, 0}, "\x1b[0;31mr", "r", 4, 1},
      {"black bright is dark grey", 1, 0, false, "g", {30, 1}, "\x1b[1;30mg", "g", 8, 1},
  };
  for (const OutputCase& c : cases) {
    DoorHarness h;
    h.session.call().ansiMode = c.ansi;
    h.session.call().localMode = c.local;
    if (c.local) h.session.BindNullPort();
    if (c.line) {
      SendLine(h.session, c.text, c.pen);
    } else {
      SendText(h.session, c.text, c.pen);
    }
    EXPECT_EQ(h.line.sent, c.sent) << c.what;
    // One send per call: the line end travels with the text.
    EXPECT_EQ(h.line.sends.size(), c.sent.empty() ? 0u : 1u) << c.what;
    EXPECT_EQ(h.local().RowTrimmed(1), c.localText) << c.what;
    EXPECT_EQ(h.local().Foreground(), c.localFg) << c.what;
    EXPECT_EQ(h.local().Row(), c.row) << c.what;
  }
}

TEST(EraseBack, BlanksTheColumnsAndReturnsToWhereTheyBegan) {
  const struct {
    int n;
    std::string sent, left;
  } cases[] = {{1, "\b \b", "(416)"}, {3, "\b\b\b   \b\b\b", "(416"}};
  for (const auto& c : cases) {
    DoorHarness h;
    h.local().Write("(416) 5");
    EraseBack(h.session, c.n);
    EXPECT_EQ(h.line.sent, c.sent) << c.n;
    EXPECT_EQ(h.local().RowTrimmed(1), c.left) << c.n;
    EXPECT_EQ(h.local().Col(), 8 - c.n) << c.n;
  }
}

TEST(ClearScreens, FormFeedOrEraseThenClearsLocally) {
  for (bool ansi : {false, true}) {
    DoorHarness h;
    h.session.call().ansiMode = ansi;
    h.local().Write("old text");
    ClearScreens(h.session);
    EXPECT_EQ(h.line.sent, ansi ? "\x1b[2J\r\n" : "\x0c\r\n");
    EXPECT_EQ(h.local().RowTrimmed(1), "");
    EXPECT_EQ(h.local().Row(), 1);
    EXPECT_EQ(h.local().Col(), 1);
  }
  DoorHarness local;
  local.session.call().localMode = true;
  local.session.BindNullPort();
  ClearScreens(local.session);
  EXPECT_TRUE(local.line.sent.empty());
}

TEST(SendLine, TheCarrierWatchMayRunBetweenTheLocalWriteAndTheSend) {
  DoorHarness h;
  h.session.call().secondsLeft = 100;
  h.session.EnableWatch();
  h.clock.Advance(1.0);
  h.line.HangUp();
  h.clock.Advance(0.1);
  // The watch is due: the first step boundary ends the door before anything
  // reaches the caller.
  EXPECT_THROW(SendLine(h.session, "late", pen::kBrightWhite), DoorEnd);
  EXPECT_TRUE(h.line.sent.empty());
}

}  // namespace
}  // namespace vl
