#include "door/terminal/input.h"

#include <gtest/gtest.h>

#include "platform/console/keyboard.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;

TEST(GetKey, RemoteByteWinsAndTheLocalKeyIsDropped) {
  DoorHarness h;
  h.line.Type("r");
  h.clock.Advance(0.01);
  h.console.Type("l");
  EXPECT_EQ(GetKey(h.session), "r");
  EXPECT_EQ(GetKey(h.session), "") << "the local key went with the remote byte";
  h.console.Key(ExtendedKey(scan_code::kUp));
  EXPECT_EQ(GetKey(h.session), ExtendedKey(scan_code::kUp));
}

TEST(GetKey, LocalModeNeverReadsThePort) {
  DoorHarness h;
  h.session.call().localMode = 1;
  h.session.BindNullPort();
  h.line.Type("r");
  h.clock.Advance(0.01);
  h.console.Type("l");
  EXPECT_EQ(GetKey(h.session), "l");
  EXPECT_EQ(h.line.pendingInput(), 1u);
}

std::string Keys(int n, char c) {
  return std::string(static_cast<size_t>(n), c);
}

struct LineCase {
  const char* what;
  std::string keys;
  std::string result;
  std::string masks;  // what the caller sees after "\x1b[1;37m" (before " \r\n")
};

TEST(InputLine, MaskedEchoLimitAndBackspace) {
  const LineCase cases[] = {
      {"enter first", "\r", "", ""},
      {"backspace first does nothing", "\b\r", "", ""},
      {"case and blanks kept", " aB c \r", " aB c ", "******"},
      {"31 fit a limit of 30", Keys(33, 'x') + "\r", Keys(31, 'x'), Keys(31, '*')},
      {"backspace frees a place", Keys(32, 'x') + "\by\r", Keys(30, 'x') + "y",
       Keys(31, '*') + "\b \b*"},
      {"control codes are masked too", "a\x01\x1b\r", "a\x01\x1b", "***"},
  };
  for (const LineCase& c : cases) {
    DoorHarness h;
    h.session.call().ansiMode = 1;
    h.line.Type(c.keys);
    EXPECT_EQ(InputLine(h.session, 30), c.result) << c.what;
    EXPECT_EQ(h.line.sent, "\x1b[1;37m" + c.masks + " \r\n") << c.what;
    EXPECT_EQ(h.local().Foreground(), 15) << c.what;
  }
}

TEST(InputLine, ExtendedLocalKeysAppendBothBytesAndTwoMasks) {
  DoorHarness h;
  h.session.call().localMode = 1;
  h.session.BindNullPort();
  h.console.Key(ExtendedKey(scan_code::kLeft));
  h.console.Type("\r");
  EXPECT_EQ(InputLine(h.session, 30), ExtendedKey(scan_code::kLeft));
  EXPECT_EQ(h.local().RowTrimmed(1), "**");
  EXPECT_TRUE(h.line.sent.empty());
}

TEST(InputLine, LocalBackspaceErasesTheMask) {
  DoorHarness h;
  h.session.call().localMode = 1;
  h.session.BindNullPort();
  h.console.Type("ab\b\r");
  EXPECT_EQ(InputLine(h.session, 30), "a");
  EXPECT_EQ(h.local().RowTrimmed(1), "*");
  EXPECT_EQ(h.console.transcript().find('a'), std::string::npos);
}

TEST(InputLine, KeysTypedInABurstAreAllTaken) {
  DoorHarness h;
  h.line.Type("secret\bT\r");
  EXPECT_EQ(InputLine(h.session, 30), "secreT");
  EXPECT_EQ(h.line.caller().raw.find("secre"), std::string::npos);
}

TEST(PressSpace, OnlyTheSpaceBarEndsItAndThePromptIsErased) {
  DoorHarness h;
  h.session.call().ansiMode = 1;
  h.line.Type("\rx\x1b ");
  PressSpace(h.session);
  EXPECT_EQ(h.line.sent, "\x1b[1;34mPlease press \x1b[0;31m[SPACE]" + std::string(22, '\b') +
                             std::string(20, ' '));
  EXPECT_EQ(h.local().RowTrimmed(1), "");
  EXPECT_EQ(h.local().Row(), 1);
  EXPECT_EQ(h.local().Col(), 21);
  EXPECT_EQ(h.local().RowTrimmed(2), "");
}

struct YesNoCase {
  bool defaultYes;
  std::string keys;
  bool answer;
  std::string shown;
};

TEST(AskYesNo, AnswersAndEcho) {
  const YesNoCase cases[] = {
      {true, "y", true, "[Y/n] Yes"},     {true, "Y", true, "[Y/n] Yes"},
      {true, "\r", true, "[Y/n] Yes"},    {true, "n", false, "[Y/n] No"},
      {true, "xN", false, "[Y/n] No"},    {false, "\r", false, "[y/N] No"},
      {false, " \ty", true, "[y/N] Yes"},
  };
  for (const YesNoCase& c : cases) {
    DoorHarness h;
    h.line.Type(c.keys);
    EXPECT_EQ(AskYesNo(h.session, c.defaultYes), c.answer) << c.keys;
    EXPECT_EQ(h.local().RowTrimmed(1), c.shown) << c.keys;
    EXPECT_EQ(h.line.caller().screen.RowTrimmed(1), c.shown) << c.keys;
  }
  DoorHarness colours;
  colours.session.call().ansiMode = 1;
  colours.line.Type("y");
  AskYesNo(colours.session, true);
  EXPECT_EQ(colours.line.sent, "\x1b[0;31m[\x1b[1;31mY\x1b[0;31m/n\x1b[0;31m] \x1b[1;37mYes\r\n");
  EXPECT_EQ(colours.local().At(1, 2).attr, 0x0C);
  EXPECT_EQ(colours.local().At(1, 3).attr, 0x04);
}

TEST(Waiting, IdleDoorWaitsOnTheClockInsteadOfSpinning) {
  DoorHarness h;
  h.line.Type("y", 10.0);
  EXPECT_TRUE(AskYesNo(h.session, true));
  EXPECT_NEAR(h.clock.Monotonic(), 10.0, 0.01);
  // A 10-second wait is a few dozen idles, not a busy loop.
  EXPECT_LT(h.clock.idleCalls(), 100);
}

}  // namespace
}  // namespace vl
