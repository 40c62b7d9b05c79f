/*
 * Runs TerminalView against a pseudo-terminal and checks which bytes reach it over the view's
 * life: the first full frame, differences after that, a redraw after a resize, and the last
 * sequence when the terminal is handed back. The view writes to the slave side and the tests read
 * the output through Pty, up to the end of a frame or up to a marker they write themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console/terminal_view.h"
#include "tests/support/console_pty.h"

namespace vl {
namespace {

using test::Pty;

// Showing the cursor is the last thing a frame does, so a read up to here leaves nothing of it
// behind for the next read.
const std::string kFrameEnd = "\x1b[?25h";

// Written by the test after the view's output, so "nothing more was drawn"
// is a read up to the marker rather than a wait.
const std::string kMarker = "<<marker>>";

// Returns what the view wrote since the last read. The marker goes in through the same slave side,
// so it arrives behind all earlier output; "" means nothing was drawn.
std::string Rest(Pty& pty) {
  ssize_t n = write(pty.slave(), kMarker.data(), kMarker.size());
  (void)n;
  std::string got = pty.ReadUntil(kMarker);
  return got.substr(0, got.find(kMarker));
}

TEST(TerminalView, DoesNothingWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    TerminalView view(fds[1]);
    EXPECT_FALSE(view.active());
    Screen s;
    s.Write("Hello");
    view.Present(s);
    view.Restore();
  }
  // The read below reports end of file once no write end is open; with this one open it would
  // block. The view is already destroyed here, so its destructor is covered as well.
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // end of file: not a byte was written
  close(fds[0]);
}

TEST(TerminalView, DrawsTheWholeFrameThenOnlyChanges) {
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  TerminalView view(pty.slave());
  ASSERT_TRUE(view.active());
  Screen s;
  s.Write("Hello");
  view.Present(s);
  std::string first = pty.ReadUntil(kFrameEnd);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("Hello"), std::string::npos);

  view.Present(s);  // unchanged: nothing to write
  EXPECT_EQ(Rest(pty), "");

  s.Set(2, 2, Cell{'Z', 0x07});
  view.Present(s);
  std::string second = pty.ReadUntil(kFrameEnd);
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(second.find("\x1b[2;2H"), std::string::npos);
  EXPECT_NE(second.find('Z'), std::string::npos);
  // Less than one row of 80 glyphs, so the frame cannot have redrawn even a single full line.
  EXPECT_LT(second.size(), 80u);
}

TEST(TerminalView, ResizeRedrawsWithTheHint) {
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  TerminalView view(pty.slave());
  Screen s;
  s.Write("Hello");
  view.Present(s);
  pty.ReadUntil(kFrameEnd);
  pty.Resize(20, 60);
  // Makes the next Present read the size again and draw everything, although the screen itself has
  // not changed.
  view.Invalidate();
  view.Present(s);
  std::string frame = pty.ReadUntil(kFrameEnd);
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(frame.find("Hello"), std::string::npos);
  EXPECT_NE(frame.find("(now 60x20)"), std::string::npos);
}

TEST(TerminalView, SmallFromTheStart) {
  Pty pty(10, 40, true);
  ASSERT_TRUE(pty.ok());
  TerminalView view(pty.slave());
  view.Present(Screen());
  // The long hint does not fit in 40 columns, so the short one is expected.
  EXPECT_NE(pty.ReadUntil(kFrameEnd).find("Needs 80x25 (40x10)"), std::string::npos);
}

// The size is read at the first frame, so a resize between the view's making
// and its first frame (with or without the signal's Invalidate) is drawn.
TEST(TerminalView, ResizedBeforeTheFirstFrame) {
  for (bool signalled : {false, true}) {
    Pty pty(25, 80, true);
    ASSERT_TRUE(pty.ok());
    TerminalView view(pty.slave());
    pty.Resize(10, 40);
    if (signalled) view.Invalidate();
    view.Present(Screen());
    EXPECT_NE(pty.ReadUntil(kFrameEnd).find("Needs 80x25 (40x10)"), std::string::npos) << signalled;
  }
}

struct RestoreCase {
  const char* name;
  // Restore goes to the row below the cursor or below the lowest text, whichever is lower: cursor
  // 3 with text on row 10 leads to row 11. From row 25 there is no row below, so a line feed there
  // scrolls the terminal.
  int cursorRow;
  int textRow;  // 0: none
  std::string expected;
};

class ViewRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(ViewRestore, LeavesTheFrameAndGoesBelowIt) {
  const RestoreCase& c = GetParam();
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  TerminalView view(pty.slave());
  Screen s;
  if (c.textRow) {
    s.MoveTo(c.textRow, 1);
    s.Write("text");
  }
  s.MoveTo(c.cursorRow, 1);
  view.Present(s);
  pty.ReadUntil(kFrameEnd);
  view.Restore();
  EXPECT_EQ(Rest(pty), c.expected);
  view.Restore();
  s.Write("more");
  view.Present(s);
  EXPECT_EQ(Rest(pty), "");  // once restored, the terminal is the shell's
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewRestore,
    testing::Values(RestoreCase{"BelowTheCursor", 5, 0, "\x1b[0m\x1b[?25h\x1b[6;1H"},
                    RestoreCase{"BelowTheLowestText", 3, 10, "\x1b[0m\x1b[?25h\x1b[11;1H"},
                    RestoreCase{"LastRowScrolls", 25, 0, "\x1b[0m\x1b[?25h\x1b[25;1H\r\n"}),
    [](const testing::TestParamInfo<RestoreCase>& p) { return p.param.name; });

TEST(TerminalView, RestoreWithoutAFrameWritesNothing) {
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  { TerminalView view(pty.slave()); }
  EXPECT_EQ(Rest(pty), "");
}

}  // namespace
}  // namespace vl
