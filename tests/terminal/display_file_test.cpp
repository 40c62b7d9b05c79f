#include "door/terminal/display_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

struct FileCase {
  const char* what;
  std::string bytes;
  std::string sent;  // what the caller gets
};

// The most a send holds, and the file's reads.
constexpr size_t kPiece = 65536;
constexpr size_t kRead = 65536;

// FIRST.TXT holding the case's bytes reaches the caller as `sent`, in sends
// of kPiece bytes but the last: a file is never sent line by line.
void ExpectSent(const FileCase& c) {
  HostFixture fx;
  fx.Write("FIRST.TXT", c.bytes);
  DoorHarness h;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sent, c.sent) << c.what;
  ASSERT_EQ(h.line.sends.size(), (c.sent.size() + kPiece - 1) / kPiece) << c.what;
  for (size_t i = 0; i + 1 < h.line.sends.size(); ++i)
    EXPECT_EQ(h.line.sends[i].size(), kPiece) << c.what << ", send " << i;
}

TEST(ShowFile, SendsEveryLineWithCrLf) {
  const FileCase cases[] = {
      {"empty file", "", ""},
      {"last line without end", "a\r\nb", "a\r\nb\r\n"},
      {"lone LF and lone CR end lines", "a\nb\rc\r\n\r\nd", "a\r\nb\r\nc\r\n\r\nd\r\n"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"^Z ends the file; SAUCE stays hidden", "art\r\n\x1aSAUCE00 title", "art\r\n"},
      {"text before ^Z on its line", "one\r\ntwo\x1a", "one\r\ntwo\r\n"},
      {"^Z at once", "\x1a\r\nrest", ""},
      {"NUL bytes and escapes pass unchanged", std::string("a\0b\x1b[1;31mc\x1b[", 13),
       std::string("a\0b\x1b[1;31mc\x1b[\r\n", 15)},
      {"an 80-column line", std::string(80, '=') + "\r\n", std::string(80, '=') + "\r\n"},
  };
  for (const FileCase& c : cases) ExpectSent(c);
}

TEST(ShowFile, PicksTheVariantByAnsiMode) {
  HostFixture fx;
  fx.Remove("PASS.ANS");
  DoorHarness plain;
  ShowFile(plain.session, "PASS");
  EXPECT_EQ(plain.line.sent, "PASS screen\r\n");
  fx.Remove("PASS.TXT");
  fx.Write("PASS.ANS", "\x1b[1;33mANSI");
  DoorHarness ansi;
  ansi.session.call().ansiMode = true;
  ShowFile(ansi.session, "PASS");
  EXPECT_EQ(ansi.line.sent, "\x1b[1;33mANSI\r\n");
}

TEST(ShowFile, LocalDisplayRendersTheAnsiFileLikeType) {
  HostFixture fx;
  fx.Write("FIRST.ANS", "\x1b[1;33mHi\x1b[44m\xDB\tX\r\nnext\x1a hidden");
  DoorHarness h;
  h.session.call().ansiMode = true;
  h.local().SetColor(2, 0);
  ShowFile(h.session, "FIRST");
  // TAB stops follow DOS's own column count, which counts the escape
  // sequences' printable bytes too: 13 columns, so three blanks to 16.
  EXPECT_EQ(h.local().RowTrimmed(1), "Hi\xDB   X");
  EXPECT_EQ(h.local().At(1, 1).attr, 0x0E);
  EXPECT_EQ(h.local().At(1, 3).attr, 0x1E);
  EXPECT_EQ(h.local().RowTrimmed(2), "next");
  // The door's own colour is its own: the driver's colour does not leak into it.
  EXPECT_EQ(h.local().Attr(), 0x02);
  EXPECT_EQ(h.session.terminal().typeState().attr, 0x1E);
}

// One read of the file serves both screens: the local screen ends where the
// caller's copy ends, past many reads of it, with TYPE's colour.
TEST(ShowFile, ALongFileEndsAlikeOnBothScreens) {
  HostFixture fx;
  std::string text = "\x1b[1;32m";
  for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  fx.Write("FIRST.ANS", text + "\x1a" + std::string(20000, 'Q'));
  DoorHarness h;
  h.session.call().ansiMode = true;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sent.substr(h.line.sent.size() - 11), "line 3000\r\n");
  EXPECT_EQ(h.line.sent.find('Q'), std::string::npos);
  EXPECT_EQ(h.local().RowTrimmed(1), "line 2977");
  EXPECT_EQ(h.local().RowTrimmed(24), "line 3000");
  EXPECT_EQ(h.local().At(24, 1).attr, 0x0A);
  EXPECT_EQ(h.local().Row(), 25);
}

// ANSI.SYS keeps its colour and wrap mode from one TYPE to the next: the
// second file starts in what the first left, the door's own between them.
TEST(ShowFile, TheNextFileStartsInTheColourAndWrapTheLastLeft) {
  HostFixture fx;
  fx.Write("FIRST.ANS", "\x1b[1;33;44m\x1b[7lA\r\n");
  fx.Write("PASS.ANS", std::string(81, 'x') + "Y");
  DoorHarness h;
  h.session.call().ansiMode = true;
  h.local().SetColor(2, 0);
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.local().Attr(), 0x02);
  EXPECT_TRUE(h.local().Wrap());
  ShowFile(h.session, "PASS");
  EXPECT_EQ(h.local().RowText(2), std::string(79, 'x') + "Y");
  EXPECT_EQ(h.local().At(2, 1).attr, 0x1E);
  EXPECT_EQ(h.local().RowTrimmed(3), "");
  EXPECT_EQ(h.local().Attr(), 0x02);
  EXPECT_TRUE(h.local().Wrap());
}

TEST(ShowFile, CaseBlindNames) {
  HostFixture fx;
  fx.Remove("FIRST.TXT");
  fx.Write("first.txt", "lower\r\n");
  DoorHarness h;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sent, "lower\r\n");
}

TEST(ShowFile, MissingFileIsFailure53RemotelyAndAMessageLocally) {
  HostFixture fx;
  fx.Remove("FIRST.TXT");
  DoorHarness remote;
  try {
    ShowFile(remote.session, "FIRST");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 53);
  }
  EXPECT_TRUE(remote.line.sent.empty());

  DoorHarness local;
  local.session.call().localMode = true;
  local.session.BindNullPort();
  ShowFile(local.session, "FIRST");
  EXPECT_EQ(local.local().RowTrimmed(1), "File not found - FIRST.TXT");
  EXPECT_EQ(local.local().Row(), 2);
}

// Sends fill to kPiece bytes whatever the lines are: a line end may fall
// across two sends, and the reads' own pieces leave no mark.
TEST(ShowFile, SendsFillWholePiecesAcrossLines) {
  const std::string full(kPiece - 1, 'x'), over(kPiece, 'x');
  std::string lines, linesSent;
  for (int i = 0; lines.size() < 3 * kPiece; ++i) {
    lines += "line " + std::to_string(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n");
    linesSent += "line " + std::to_string(i) + "\r\n";
  }
  std::string crlfAtReadEdge(kRead - 1, 'y');
  crlfAtReadEdge += "\r\nz";
  // Lone line ends and ^Z at every place in the eight bytes judged at once.
  std::string odd, oddSent;
  for (int at = 0; at < 8; ++at) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
      odd += std::string(static_cast<size_t>(at), 'o') + end + "0123456789abcdef";
      oddSent += std::string(static_cast<size_t>(at), 'o') + "\r\n" + "0123456789abcdef";
    }
  }
  const FileCase cases[] = {
      {"a piece less two and CR LF in one send", std::string(kPiece - 2, 'x') + "\r\n",
       std::string(kPiece - 2, 'x') + "\r\n"},
      {"a piece less one: the LF in the next send", full + "\n", full + "\r\n"},
      {"a whole piece: the line end in the next send", over + "\r", over + "\r\n"},
      {"the last line longer than a piece", over + "yy", over + "yy\r\n"},
      {"three pieces of short lines", lines, linesSent},
      {"CR LF split between two reads", crlfAtReadEdge, std::string(kRead - 1, 'y') + "\r\nz\r\n"},
      {"lone line ends at each place in a word", odd, oddSent + "\r\n"},
      {"^Z deep in a long line", std::string(1000, 'w') + "\x1a" + std::string(100, 'v'),
       std::string(1000, 'w') + "\r\n"},
  };
  for (const FileCase& c : cases) ExpectSent(c);
}

// A send the line holds (CTS off) leaves the door its own work: the local
// screen takes the read being sent while the caller has nothing yet, and
// both screens end as they would have without the hold.
TEST(ShowFile, TheLocalScreenIsTypedWhileTheLineHoldsASend) {
  HostFixture fx;
  // Lines of 40 bytes, so a line's number tells how far the file has got.
  std::string text = "\x1b[1;36m";
  for (int i = 0; text.size() < 3 * kRead; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "row %06d ", i);
    text += line + std::string(27, '\xB2') + "\r\n";
  }
  fx.Write("FIRST.ANS", text);
  DoorHarness free;
  free.session.call().ansiMode = 1;
  ShowFile(free.session, "FIRST");

  DoorHarness held;
  held.session.call().ansiMode = 1;
  held.line.SetCts(false);
  std::string shown;
  size_t sent = 1;
  held.clock.Schedule(0.5, [&] {
    shown = held.local().RowTrimmed(24);
    sent = held.line.sent.size();
    held.line.SetCts(true);
  });
  ShowFile(held.session, "FIRST");
  // The first piece waits for CTS while the read it came from is typed
  // whole: the screen ends 9 bytes into line 1638, the caller has nothing.
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(shown, "row 001637 " + std::string(27, '\xB2'));
  EXPECT_EQ(held.line.sent, free.line.sent);
  EXPECT_TRUE(held.local().SameCells(free.local()));
  EXPECT_EQ(held.local().Attr(), free.local().Attr());
  EXPECT_EQ(held.session.terminal().typeState().attr, free.session.terminal().typeState().attr);
}

// A file's last piece goes to the caller before the local screen takes the
// read it came from: the caller is not kept waiting for the sysop's copy.
TEST(ShowFile, TheLastPieceGoesOutBeforeTheLocalScreenTakesIt) {
  HostFixture fx;
  std::string text;
  for (int i = 0; text.size() < kRead + 30000; ++i) text += "line " + std::to_string(i) + "\r\n";
  fx.Write("FIRST.TXT", text + "the last line\r\n");
  DoorHarness h;
  std::string typed;
  h.local().SetLog(&typed);
  std::vector<bool> lastLineTyped;
  h.line.onSend = [&](std::string_view) {
    lastLineTyped.push_back(typed.find("the last line") != std::string::npos);
  };
  ShowFile(h.session, "FIRST");
  h.local().SetLog(nullptr);
  ASSERT_EQ(h.line.sends.size(), 2u);
  EXPECT_EQ(h.line.sent, text + "the last line\r\n");
  EXPECT_FALSE(lastLineTyped.back());
  EXPECT_NE(typed.find("the last line"), std::string::npos);
}

TEST(ShowFile, AOneMegabyteLineReachesTheCallerWhole) {
  HostFixture fx;
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + ' ';
  fx.Write("FIRST.TXT", big);
  DoorHarness h;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sent, big + "\r\n");
  for (const std::string& piece : h.line.sends) EXPECT_LE(piece.size(), kPiece);
}

}  // namespace
}  // namespace vl
