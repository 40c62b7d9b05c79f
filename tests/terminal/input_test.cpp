#include "door/terminal/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
  h.session.call().localMode = true;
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
    h.session.call().ansiMode = true;
    h.line.Type(c.keys);
    EXPECT_EQ(InputLine(h.session, 30), c.result) << c.what;
    EXPECT_EQ(h.line.sent, "\x1b[1;37m" + c.masks + " \r\n") << c.what;
    EXPECT_EQ(h.local().Foreground(), 15) << c.what;
  }
}

TEST(InputLine, ExtendedLocalKeysAppendBothBytesAndTwoMasks) {
  DoorHarness h;
  h.session.call().localMode = true;
  h.session.BindNullPort();
  h.console.Key(ExtendedKey(scan_code::kLeft));
  h.console.Type("\r");
  EXPECT_EQ(InputLine(h.session, 30), ExtendedKey(scan_code::kLeft));
  EXPECT_EQ(h.local().RowTrimmed(1), "**");
  EXPECT_TRUE(h.line.sent.empty());
}

TEST(InputLine, LocalBackspaceErasesTheMask) {
  DoorHarness h;
  h.session.call().localMode = true;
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
  h.session.call().ansiMode = true;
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
  colours.session.call().ansiMode = true;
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

// When the local screen is drawn while the caller types: never between a key
// and its echo, only after a quiet gap of 2 ms or once a frame (1/60 s) has
// passed since the drawing was first put off, and at once for the status
// line's new second.
struct Drawn {
  double at;
  size_t localMasks;
  size_t callerMasks;
  std::string status;  // the time field of row 25
};

std::vector<Drawn> DrawsWhileTyping(const std::vector<std::pair<double, char>>& keys,
                                    bool watch = false) {
  DoorHarness h;
  std::vector<Drawn> draws;
  h.console.onPresent = [&](const Screen& scr) {
    size_t local = 0;
    for (int row = 1; row < Screen::kRows; ++row) {
      const std::string text = scr.RowText(row);
      local += static_cast<size_t>(std::count(text.begin(), text.end(), '*'));
    }
    draws.push_back({h.clock.Monotonic(), local,
                     static_cast<size_t>(std::count(h.line.sent.begin(), h.line.sent.end(), '*')),
                     scr.RowText(25).substr(60, 8)});
  };

  for (auto [at, key] : keys) h.line.Type(std::string(1, key), at);
  h.session.call().secondsLeft = 100;
  if (watch) h.session.EnableWatch();
  InputLine(h.session, 200);
  for (const Drawn& d : draws) EXPECT_EQ(d.localMasks, d.callerMasks) << "drawn at " << d.at;
  return draws;
}

// The first drawing after `from`, or none.
const Drawn* FirstAfter(const std::vector<Drawn>& draws, double from) {
  for (const Drawn& d : draws)
    if (d.at > from) return &d;
  return nullptr;
}

constexpr double kTick = 0.0015;  // the virtual clock's own step in a zero wait, and some

TEST(Drawing, TheScreenWaitsForAQuietGapAfterTheEcho) {
  auto draws = DrawsWhileTyping({{1.0, 'a'}, {1.001, 'b'}, {1.050, 'c'}, {1.2, '\r'}});
  const Drawn* ab = FirstAfter(draws, 1.0);
  ASSERT_NE(ab, nullptr);
  EXPECT_GE(ab->at, 1.003 - 1e-9) << "drawn within the quiet gap of the second key";
  EXPECT_LE(ab->at, 1.003 + kTick);
  EXPECT_EQ(ab->localMasks, 2u);
  const Drawn* c = FirstAfter(draws, 1.050);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c->at, 1.052 - 1e-9);
  EXPECT_LE(c->at, 1.052 + kTick);
  EXPECT_EQ(c->localMasks, 3u);
}

TEST(Drawing, AStreamOfKeysIsDrawnOnceAFrame) {
  std::vector<std::pair<double, char>> keys;
  for (int i = 0; i < 100; ++i) keys.push_back({1.0 + 0.001 * i, 'x'});
  keys.push_back({2.0, '\r'});
  auto draws = DrawsWhileTyping(keys);
  double prev = 1.0;
  int during = 0;
  for (const Drawn& d : draws) {
    if (d.at <= 1.0 || d.at > 1.1) continue;
    ++during;
    EXPECT_LE(d.at - prev, 1.0 / 60 + kTick) << "the screen went undrawn too long";
    if (prev > 1.0) {
      EXPECT_GE(d.at - prev, 1.0 / 60 - kTick) << "drawn more often than a frame";
    }
    prev = d.at;
  }
  EXPECT_GE(during, 5);
  const Drawn* last = FirstAfter(draws, 1.099);
  ASSERT_NE(last, nullptr);
  EXPECT_LE(last->at, 1.099 + 0.002 + kTick);
  EXPECT_EQ(last->localMasks, 100u);
}

TEST(Drawing, TheStatusLinesNewSecondIsDrawnAtOnceWhileKeysCome) {
  std::vector<std::pair<double, char>> keys;
  for (int i = 0; i < 100; ++i) keys.push_back({0.998 + 0.001 * i, 'x'});
  keys.push_back({2.0, '\r'});
  auto draws = DrawsWhileTyping(keys, true);
  const Drawn* beat = nullptr;
  for (const Drawn& d : draws)
    if (!beat && d.status == "12:00:01") beat = &d;
  ASSERT_NE(beat, nullptr);
  EXPECT_GE(beat->at, 1.0);
  EXPECT_LE(beat->at, 1.010);
}

}  // namespace
}  // namespace vl
