#include "door/terminal/display_file.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

struct FileCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> sends;  // one PortSendText per line
};

// FIRST.TXT holding the case's bytes reaches the caller as its sends.
void ExpectSends(const FileCase& c) {
  HostFixture fx;
  fx.Write("FIRST.TXT", c.bytes);
  DoorHarness h;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sends, c.sends) << c.what;
}

TEST(ShowFile, SendsLineByLineWithCrLf) {
  const FileCase cases[] = {
      {"empty file", "", {}},
      {"last line without end", "a\r\nb", {"a\r\n", "b\r\n"}},
      {"lone LF and lone CR end lines",
       "a\nb\rc\r\n\r\nd",
       {"a\r\n", "b\r\n", "c\r\n", "\r\n", "d\r\n"}},
      {"^Z ends the file; SAUCE stays hidden", "art\r\n\x1aSAUCE00 title", {"art\r\n"}},
      {"text before ^Z on its line", "one\r\ntwo\x1a", {"one\r\n", "two\r\n"}},
      {"NUL bytes and escapes pass unchanged",
       std::string("a\0b\x1b[1;31mc\x1b[", 13),
       {std::string("a\0b\x1b[1;31mc\x1b[\r\n", 15)}},
      {"an 80-column line", std::string(80, '=') + "\r\n", {std::string(80, '=') + "\r\n"}},
  };
  for (const FileCase& c : cases) ExpectSends(c);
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
  ansi.session.call().ansiMode = 1;
  ShowFile(ansi.session, "PASS");
  EXPECT_EQ(ansi.line.sent, "\x1b[1;33mANSI\r\n");
}

TEST(ShowFile, LocalDisplayRendersTheAnsiFileLikeType) {
  HostFixture fx;
  fx.Write("FIRST.ANS", "\x1b[1;33mHi\x1b[44m\xDB\tX\r\nnext\x1a hidden");
  DoorHarness h;
  h.session.call().ansiMode = 1;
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
  EXPECT_EQ(TypeStateOf(h.session).attr, 0x1E);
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
  local.session.call().localMode = 1;
  local.session.BindNullPort();
  ShowFile(local.session, "FIRST");
  EXPECT_EQ(local.local().RowTrimmed(1), "File not found - FIRST.TXT");
  EXPECT_EQ(local.local().Row(), 2);
}

// A line longer than a send's 4096 bytes goes in pieces of that size; the
// bytes on the line are the same, and shorter lines still go whole.
TEST(ShowFile, ALongLineGoesInPiecesOfAtMost4096Bytes) {
  const std::string x4094(4094, 'x'), x4095(4095, 'x'), x4096(4096, 'x');
  const FileCase cases[] = {
      {"4094 bytes and CR LF in one send", x4094 + "\r\n", {x4094 + "\r\n"}},
      {"4095 bytes: the line end on its own", x4095 + "\n", {x4095, "\r\n"}},
      {"4096 bytes: the line end on its own", x4096 + "\r", {x4096, "\r\n"}},
      {"4097 bytes: one piece and the rest", x4096 + "y\r\nz", {x4096, "y\r\n", "z\r\n"}},
      {"the last line longer than a piece", x4096 + "yy", {x4096, "yy\r\n"}},
  };
  for (const FileCase& c : cases) ExpectSends(c);
}

TEST(ShowFile, AOneMegabyteLineReachesTheCallerWhole) {
  HostFixture fx;
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + ' ';
  fx.Write("FIRST.TXT", big);
  DoorHarness h;
  ShowFile(h.session, "FIRST");
  EXPECT_EQ(h.line.sent, big + "\r\n");
  for (const std::string& piece : h.line.sends) EXPECT_LE(piece.size(), 4096u);
}

}  // namespace
}  // namespace vl
