/*
 * Checks, as plain strings and without a terminal, the bytes that turn one Screen into the next
 * and the capabilities those bytes depend on. Tables first pin how environment values become a
 * TermCaps; the RenderDiff tests then pass made-up TermCaps along with an earlier and a later
 * Screen and look for exact escape sequences. With no earlier screen RenderDiff draws a full
 * frame, otherwise just the differences. The last test feeds its output to the ANSI interpreter,
 * frame after frame, to see that the differences add up to the intended screen.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console/ansi.h"
#include "platform/console/terminal_view.h"
#include "tests/support/case_name.h"

namespace vl {
namespace {

// The defaults are exactly the size of a Screen, so no hint about a small terminal appears unless
// a test asks for fewer rows or columns.
TermCaps Caps(int colors, bool utf8 = true, int rows = 25, int cols = 80) {
  TermCaps c;
  c.colors = colors;
  c.utf8 = utf8;
  c.rows = rows;
  c.cols = cols;
  return c;
}

// Moves on by one byte after a match, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

struct CapsCase {
  const char* term;
  const char* colorterm;
  const char* codeset;
  int tinfo;
  int colors;
  bool utf8;
};

class CapsTable : public testing::TestWithParam<CapsCase> {};

// A COLORTERM of "truecolor" or "24bit" wins over terminfo's number. Otherwise that number counts,
// lowered to a depth the renderer has: 88 becomes 16. With -1 the terminal's name decides, so
// "rxvt-unicode-256color" still gets 256, while vt100 gets 16 at -1 but none at 0.
TEST_P(CapsTable, FromValues) {
  const CapsCase& c = GetParam();
  TermCaps caps = CapsFromValues(c.term, c.colorterm, c.codeset, c.tinfo);
  EXPECT_EQ(caps.colors, c.colors);
  EXPECT_EQ(caps.utf8, c.utf8);
}

// tinfo -1: no terminfo entry for the name; 0: an entry without colours.
INSTANTIATE_TEST_SUITE_P(
    Table, CapsTable,
    testing::Values(CapsCase{"xterm-256color", nullptr, "UTF-8", 256, 256, true},
                    CapsCase{"xterm", nullptr, "UTF-8", 8, 8, true},
                    CapsCase{"xterm-256color", "truecolor", "UTF-8", 256, 16777216, true},
                    CapsCase{"xterm", "24bit", nullptr, 8, 16777216, true},
                    CapsCase{"xterm-16color", nullptr, "utf8", 16, 16, true},
                    CapsCase{"xterm-88color", nullptr, "utf-8", 88, 16, true},
                    CapsCase{"rxvt-unicode-256color", nullptr, "", -1, 256, true},
                    CapsCase{"screen", "", nullptr, -1, 16, true},
                    CapsCase{"dumb", nullptr, "ANSI_X3.4-1968", -1, 8, true},
                    CapsCase{nullptr, nullptr, nullptr, -1, 8, true},
                    CapsCase{"linux", nullptr, "ISO-8859-1", 8, 8, false},
                    CapsCase{"vt100", nullptr, "ANSI_X3.4-1968", -1, 16, true},
                    CapsCase{"vt100", nullptr, "UTF-8", 0, 0, true},
                    CapsCase{"dumb", nullptr, "ANSI_X3.4-1968", 0, 0, true},
                    CapsCase{"xterm-mono", nullptr, "KOI8-R", 0, 0, false},
                    CapsCase{"xterm-256color", nullptr, "ISO-8859-15", 256, 256, false}),
    [](const testing::TestParamInfo<CapsCase>& p) {
      // gtest needs unique names and several rows share a terminal, so the row's index is added. A
      // null name must not reach Identifier as a string.
      return test::Identifier(p.param.term ? p.param.term : "NoTerm") + "_" +
             std::to_string(p.index);
    });

struct CodesetCase {
  const char* codeset;
  bool utf8;
};

class CodesetTable : public testing::TestWithParam<CodesetCase> {};

// Plain ASCII, an empty name and no name at all count as UTF-8; a codeset that names some other
// character set turns it off.
TEST_P(CodesetTable, DecidesUtf8) {
  EXPECT_EQ(Utf8Codeset(GetParam().codeset), GetParam().utf8);
}

// The names glibc's nl_langinfo(CODESET) gives, and other spellings of UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, CodesetTable,
    testing::Values(CodesetCase{"UTF-8", true}, CodesetCase{"utf8", true},
                    CodesetCase{"UTF8", true}, CodesetCase{"utf-8", true},
                    CodesetCase{"ANSI_X3.4-1968", true}, CodesetCase{"", true},
                    CodesetCase{nullptr, true}, CodesetCase{"ISO-8859-1", false},
                    CodesetCase{"ISO-8859-15", false}, CodesetCase{"KOI8-R", false},
                    CodesetCase{"CP1252", false}, CodesetCase{"EUC-JP", false},
                    CodesetCase{"GB18030", false}),
    [](const testing::TestParamInfo<CodesetCase>& p) {
      return p.param.codeset ? test::Identifier(p.param.codeset) : std::string("NoCodeset");
    });

TEST(RenderDiff, FullFrameClearsAndDrawsEveryRow) {
  Screen s;
  // 0xC9 and 0x01 are code page 437 bytes: a double-line corner and a smiling face, expected below
  // as the three-byte UTF-8 forms of U+2554 and U+263A.
  s.Write("Hi\xc9\x01");
  std::string out = RenderDiff(std::nullopt, s, Caps(16));
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;37;40mHi\xe2\x95\x94\xe2\x98\xba   "), std::string::npos);
  for (int r = 2; r <= 25; ++r) {
    EXPECT_NE(out.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << r;
  }
  EXPECT_EQ(Count(out, "\x1b[0;"), 1u);            // one attribute, set once
  EXPECT_EQ(out.find("1049"), std::string::npos);  // never the alternate screen
  EXPECT_EQ(out.find("?47"), std::string::npos);
  // Four cells were written from column 1, which leaves the cursor at column 5.
  const std::string end = "\x1b[0m\x1b[1;5H\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST(RenderDiff, OnlyChangedCellsAreDrawn) {
  struct Change {
    int row, col;
    Cell cell;
  };
  // Cells side by side share one position, and a gap gets a new one: A and B at columns 7 and 8
  // need one move, C at column 10 another, but the attribute is not repeated. After column 80
  // terminals differ on where the cursor stands, so the next cell gets its own position even when
  // it is the first of the next row.
  const struct {
    const char* what;
    std::vector<Change> changes;
    int cursorRow, cursorCol;
    std::string expected;
    bool whole;  // the whole output, else a part of it
  } cases[] = {
      {"one changed cell is one position and one glyph",
       {{3, 7, {'A', 0x1E}}},
       1,
       1,
       "\x1b[?25l\x1b[0m\x1b[3;7H\x1b[0;93;44mA\x1b[0m\x1b[1;1H\x1b[?25h",
       true},
      {"nothing changed only places the cursor",
       {},
       4,
       9,
       "\x1b[?25l\x1b[0m\x1b[4;9H\x1b[?25h",
       true},
      {"neighbours share the position",
       {{3, 7, {'A', 0x07}}, {3, 8, {'B', 0x07}}, {3, 10, {'C', 0x07}}},
       1,
       1,
       "\x1b[3;7H\x1b[0;37;40mAB\x1b[3;10HC",
       false},
      {"column 80 is followed by a fresh position",
       {{4, 80, {'X', 0x07}}, {5, 1, {'Y', 0x07}}},
       1,
       1,
       "\x1b[4;80H\x1b[0;37;40mX\x1b[5;1HY",
       false},
  };
  for (const auto& c : cases) {
    Screen before;
    before.MoveTo(c.cursorRow, c.cursorCol);
    // Both screens have the cursor in the same place, and Set does not move it, so the cells are
    // the one difference; the cursor is still placed at the end of the output.
    Screen after = before;
    for (const Change& ch : c.changes) after.Set(ch.row, ch.col, ch.cell);
    std::string out = RenderDiff(before, after, Caps(16));
    if (c.whole) {
      EXPECT_EQ(out, c.expected) << c.what;
    } else {
      EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << ": " << out;
    }
  }
}

struct SgrCase {
  // Low four bits are the foreground, the next three the background, the top bit blink. 0x1E is
  // bright yellow on blue. The PC numbers blue 1 and red 4 where ANSI has them the other way
  // round, hence 44 for the blue background.
  uint8_t attr;
  int colors;
  const char* sgr;
};

class RenderSgr : public testing::TestWithParam<SgrCase> {};

// With 8 colours a bright foreground turns into the plain colour plus bold: 0x1E gives 33;44;1
// rather than 93;44. From 256 colours up, colour 6 is sent as a real brown, not dark yellow. With
// none, a light background becomes reverse, so 0x9F ends up as reverse, bold and blink.
TEST_P(RenderSgr, MapsPcColours) {
  const SgrCase& c = GetParam();
  Screen before;
  Screen after = before;
  after.Set(1, 1, Cell{'A', c.attr});
  std::string out = RenderDiff(before, after, Caps(c.colors));
  // The "mA" ties the sequence to the glyph: nothing may follow the expected parameters or come
  // between them and the cell.
  EXPECT_NE(out.find("\x1b[" + std::string(c.sgr) + "mA"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderSgr,
    testing::Values(
        SgrCase{0x07, 16, "0;37;40"}, SgrCase{0x1E, 16, "0;93;44"}, SgrCase{0x1E, 8, "0;33;44;1"},
        SgrCase{0x8C, 16, "0;91;40;5"}, SgrCase{0x4F, 16, "0;97;41"}, SgrCase{0x71, 16, "0;34;47"},
        SgrCase{0x03, 8, "0;36;40"}, SgrCase{0x06, 16, "0;33;40"},
        SgrCase{0x06, 256, "0;38;5;130;40"}, SgrCase{0x60, 256, "0;30;48;5;130"},
        SgrCase{0x0E, 256, "0;93;40"}, SgrCase{0x06, 16777216, "0;38;2;170;85;0;48;2;0;0;0"},
        SgrCase{0x9F, 16777216, "0;38;2;255;255;255;48;2;0;0;170;5"}, SgrCase{0x07, 0, "0"},
        SgrCase{0x0E, 0, "0;1"}, SgrCase{0x70, 0, "0;7"}, SgrCase{0x9F, 0, "0;7;1;5"}),
    [](const testing::TestParamInfo<SgrCase>& p) {
      // The depth is part of the name because the same attribute appears at several depths, such
      // as 0x1E at 16 and at 8.
      return test::Hex("Attr", p.param.attr) + "In" + std::to_string(p.param.colors);
    });

TEST(RenderDiff, WithoutUtf8LineDrawingBecomesAscii) {
  Screen s;
  // The "A" stands in a literal of its own because a hex escape takes in every hex digit that
  // follows, and "\x82A" would be read as one number.
  const char cells[] =
      "\xc9\xc4\xb3\xba\xdb\xb1\x01\x82"
      "A";
  // Fills columns 1 to 9 and stops at the terminating zero, which is why cell 0x00 has to be set
  // by itself below.
  for (int i = 0; cells[i]; ++i) s.Set(1, i + 1, Cell{static_cast<uint8_t>(cells[i]), 0x07});
  s.Set(1, 10, Cell{0x00, 0x07});
  s.Set(1, 11, Cell{0xFF, 0x07});
  s.Set(1, 12, Cell{'!', 0x07});
  std::string out = RenderDiff(std::nullopt, s, Caps(16, false));
  // Corners become '+', lines '-' or '|', blocks '#', and characters without a likeness '?'. The
  // 0x00 and 0xFF cells at columns 10 and 11 come out as the two spaces.
  EXPECT_NE(out.find("+-||##??A  !"), std::string::npos);
  // Where char is signed a byte of 0x80 or more is negative and would pass the comparison, hence
  // the cast.
  for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(RenderDiff, BellGoesThroughOnce) {
  Screen before;
  Screen after = before;
  after.Write("\a");
  EXPECT_EQ(Count(RenderDiff(before, after, Caps(16)), "\a"), 1u);
  // The screen that rang is compared with itself, so the bell follows from a difference between
  // two screens and does not ring again on a repeat.
  EXPECT_EQ(Count(RenderDiff(after, after, Caps(16)), "\a"), 0u);
}

TEST(RenderDiff, SmallTerminalShowsWhatFitsAndAHint) {
  Screen s;
  s.Set(1, 60, Cell{'P', 0x07});
  s.Set(1, 61, Cell{'Q', 0x07});
  s.Set(19, 1, Cell{'S', 0x07});
  s.Set(20, 1, Cell{'R', 0x07});
  s.MoveTo(25, 80);
  // Of 20 rows the last goes to the hint, leaving 19 for the screen, and 60 columns fit. P at
  // column 60 and S on row 19 are therefore the last to show, Q and R the first cut off. The
  // cursor, asked for at 25,80, is held at 19,60.
  std::string out = RenderDiff(std::nullopt, s, Caps(16, true, 20, 60));
  EXPECT_NE(out.find('P'), std::string::npos);
  EXPECT_NE(out.find('S'), std::string::npos);
  EXPECT_EQ(out.find('Q'), std::string::npos);
  EXPECT_EQ(out.find('R'), std::string::npos);
  EXPECT_NE(out.find("\x1b[20;1H\x1b[0;7mVouchline needs an 80x25 terminal (now 60x20)"),
            std::string::npos);
  EXPECT_EQ(out.find("\x1b[21;"), std::string::npos);
  const std::string end = "\x1b[19;60H\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - end.size()), end);

  Screen later = s;
  // Both changes lie outside the visible part, one below it and one to its right, so neither may
  // be drawn.
  later.Set(22, 5, Cell{'Z', 0x07});
  later.Set(1, 70, Cell{'Z', 0x07});
  EXPECT_EQ(RenderDiff(s, later, Caps(16, true, 20, 60)).find('Z'), std::string::npos);
}

TEST(RenderDiff, TheHintBySizeOfTheTerminal) {
  // The long hint takes 45 columns at these sizes. At 20 columns the short one, 19 long, is used;
  // at 10 even that is cut, to "Needs 80x2", so that it cannot run past the last column.
  const struct {
    int rows, cols;
    std::vector<std::string> parts;
  } cases[] = {
      {10, 20, {"\x1b[10;1H\x1b[0;7mNeeds 80x25 (20x10)\x1b[0m"}},
      {5, 10, {"\x1b[5;1H\x1b[0;7mNeeds 80x2\x1b[0m"}},
      // Tall enough: every row is kept.
      {40, 70, {"\x1b[25;1H", "\x1b[40;1H\x1b[0;7mVouchline needs an 80x25 terminal (now 70x40)"}},
  };
  for (const auto& c : cases) {
    std::string out = RenderDiff(std::nullopt, Screen(), Caps(16, true, c.rows, c.cols));
    for (const std::string& part : c.parts)
      EXPECT_NE(out.find(part), std::string::npos) << c.cols << "x" << c.rows << ": " << part;
  }
}

// Drawn with 8 colours and ASCII, a frame is something ANSI.SYS itself can
// read, so our own interpreter shows whether the difference rebuilds the
// screen cell for cell.
TEST(RenderDiff, DifferencesRebuildTheScreenOnAnAnsiModel) {
  // The fixed seed repeats the same frames on each run with a given standard library, so a failing
  // frame number can be found again.
  std::mt19937 rng(1994);
  auto random = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto scramble = [&](Screen s) {
    for (int i = random(0, 400); i > 0; --i) {
      int r = random(1, 25);
      int c = random(1, r == 25 ? 79 : 80);  // ANSI.SYS scrolls on the last cell
      s.Set(r, c,
            Cell{static_cast<uint8_t>(random(0x20, 0x7E)), static_cast<uint8_t>(random(0, 255))});
    }
    s.MoveTo(random(1, 25), random(1, 80));
    return s;
  };
  const TermCaps caps = Caps(8, false);
  // The model and the shown screen both start blank, so the first difference is already valid
  // without a full frame to clear the model.
  Screen model;
  AnsiInterpreter ansi(model);
  Screen shown;
  for (int frame = 0; frame < 30; ++frame) {
    Screen next = scramble(shown);
    ansi.Feed(RenderDiff(shown, next, caps));
    // Stops at the first mismatch, because each later difference builds on the model as this one
    // left it.
    ASSERT_TRUE(model.SameCells(next)) << "frame " << frame;
    shown = next;
  }
}

}  // namespace
}  // namespace vl
