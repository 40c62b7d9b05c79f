#include <gtest/gtest.h>

#include <string>

#include "platform/console/screen.h"

namespace vl {
namespace {

TEST(Screen, StartsBlankInLightGrey) {
  Screen s;
  EXPECT_EQ(s.Attr(), 0x07);
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 1);
}

TEST(Screen, Column80WrapsAtOnce) {
  Screen s;
  s.Write(std::string(80, 'x'));
  EXPECT_EQ(s.Row(), 2);
  EXPECT_EQ(s.Col(), 1);
  EXPECT_EQ(s.RowText(1), std::string(80, 'x'));
}

TEST(Screen, EightyCharactersThenCrLfLeaveABlankRow) {
  Screen s;
  s.Write(std::string(80, 'x') + "\r\nNext");
  EXPECT_EQ(s.RowTrimmed(2), "");
  EXPECT_EQ(s.RowTrimmed(3), "Next");
}

TEST(Screen, LineFeedOnRow25ScrollsInTheCurrentAttribute) {
  Screen s;
  s.MoveTo(24, 1);
  s.Write("top");
  s.MoveTo(25, 1);
  s.Write("bottom");
  s.SetAttr(0x4E);
  s.Write("\n");
  EXPECT_EQ(s.RowTrimmed(23), "top");
  EXPECT_EQ(s.RowTrimmed(24), "bottom");
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.At(25, c), (Cell{' ', 0x4E})) << c;
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Col(), 7);  // LF keeps the column
}

// Past a full turn of scrolls, every row still holds its own line, and a
// screen drawn directly with those lines is the same screen.
TEST(Screen, ManyScrollsKeepTheRowsInOrder) {
  for (int lines : {26, 49, 50, 51, 77}) {
    Screen scrolled;
    for (int i = 1; i <= lines; ++i) scrolled.Write("\r\nline " + std::to_string(i));
    Screen direct;
    for (int row = 1; row <= 25; ++row) {
      const int shown = lines - 25 + row;
      direct.MoveTo(row, 1);
      direct.Write("line " + std::to_string(shown));
      EXPECT_EQ(scrolled.RowTrimmed(row), "line " + std::to_string(shown)) << lines << " " << row;
    }
    EXPECT_TRUE(scrolled.SameCells(direct)) << lines;
    direct.MoveTo(1, 1);
    direct.PutGlyph('#');
    direct.MoveTo(25, 6 + static_cast<int>(std::to_string(lines).size()));
    EXPECT_FALSE(scrolled.SameCells(direct)) << lines;
  }
}

TEST(Screen, LastCellScrollsAtThatMoment) {
  Screen s;
  s.MoveTo(25, 80);
  s.PutGlyph('Z');
  EXPECT_EQ(s.At(24, 80).ch, 'Z');
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Col(), 1);
}

// A run of glyphs in one call is the same as one glyph at a time, however
// long the run and wherever it starts, wrapping or not.
TEST(Screen, PutGlyphsIsPutGlyphForEach) {
  for (bool wrap : {true, false}) {
    for (int col : {1, 2, 60, 73, 77, 78, 79, 80}) {
      for (size_t len = 0; len <= 21; ++len) {
        SCOPED_TRACE(testing::Message() << "wrap " << wrap << ", column " << col << ", " << len);
        std::string run;
        for (size_t i = 0; i < len; ++i) run += static_cast<char>(0xB0 + i);
        Screen whole, single;
        for (Screen* s : {&whole, &single}) {
          s->SetWrap(wrap);
          s->MoveTo(25, col);
          s->SetAttr(0x1E);
        }
        whole.PutGlyphs(run);
        for (char c : run) single.PutGlyph(static_cast<uint8_t>(c));
        EXPECT_TRUE(whole.SameCells(single));
        EXPECT_EQ(whole.RowText(25), single.RowText(25));
        EXPECT_EQ(whole.At(25, col).attr, single.At(25, col).attr);
      }
    }
  }
}

TEST(Screen, WrapOffOverwritesColumn80) {
  Screen s;
  s.SetWrap(false);
  s.MoveTo(1, 79);
  s.Write("abc");
  EXPECT_EQ(s.At(1, 79).ch, 'a');
  EXPECT_EQ(s.At(1, 80).ch, 'c');
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 80);
}

struct WriteCase {
  const char* name;
  std::string input;
  std::string row1;
  int row;
  int col;
};

class ScreenWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWrite, ActsLikeThePcConsole) {
  const WriteCase& c = GetParam();
  Screen s;
  s.Write(c.input);
  EXPECT_EQ(s.RowTrimmed(1), c.row1);
  EXPECT_EQ(s.Row(), c.row);
  EXPECT_EQ(s.Col(), c.col);
}

const WriteCase kWriteCases[] = {
    {"TabFromStart", "\tA", "        A", 1, 10},
    {"TabToNextStop", "ABC\tD", "ABC     D", 1, 10},
    {"TabAtStopGoesFullWay", "ABCDEFGH\tX", "ABCDEFGH        X", 1, 18},
    {"TabNearTheEndWraps", std::string(76, '-') + "\tX", std::string(76, '-'), 2, 2},
    {"FormFeedClears", "AB\r\nCD\fE", "E", 1, 2},
    {"BackspaceStopsAtColumn1", "\b\bA\b\bB", "B", 1, 2},
    {"BackspaceDoesNotErase", "AB\b", "AB", 1, 2},
    {"CrGoesToColumn1", "ABC\rD", "DBC", 1, 2},
    {"LfKeepsColumn", "AB\nC", "AB", 2, 4},
    {"BellDrawsNothing", "A\aB", "AB", 1, 3},
    {"OtherControlsAreGlyphs", "\x01\x1b\x1a", "\x01\x1b\x1a", 1, 4},
};

INSTANTIATE_TEST_SUITE_P(Table, ScreenWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return p.param.name; });

TEST(Screen, TabWithWrapOffStopsAtColumn80) {
  Screen s;
  s.SetWrap(false);
  s.MoveTo(3, 78);
  s.Write("\tX");
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Col(), 80);
  EXPECT_EQ(s.At(3, 80).ch, 'X');
}

TEST(Screen, BellIsCounted) {
  Screen s;
  s.Write("\a\a");
  EXPECT_EQ(s.bells(), 2);
}

TEST(Screen, FormFeedClearsInTheCurrentAttribute) {
  Screen s;
  s.Write("junk");
  s.SetAttr(0x1F);
  s.Write("\f");
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x1F}));
}

TEST(Screen, ClearToEndOfLineKeepsTheCursor) {
  Screen s;
  s.Write("ABCDEF");
  s.MoveTo(1, 3);
  s.SetAttr(0x20);
  s.ClearToEndOfLine();
  EXPECT_EQ(s.RowTrimmed(1), "AB");
  EXPECT_EQ(s.At(1, 80), (Cell{' ', 0x20}));
  EXPECT_EQ(s.Col(), 3);
}

TEST(Screen, MoveToClamps) {
  Screen s;
  s.MoveTo(0, 0);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 1);
  s.MoveTo(99, 99);
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Col(), 80);
}

struct ColorCase {
  int fg;
  int bg;
  uint8_t attr;
};

class ScreenColor : public testing::TestWithParam<ColorCase> {};

TEST_P(ScreenColor, MakesTheAttribute) {
  const ColorCase& c = GetParam();
  Screen s;
  s.SetColor(c.fg, c.bg);
  EXPECT_EQ(s.Attr(), c.attr);
  EXPECT_EQ(s.Foreground(), c.fg & 0x0F);
  EXPECT_EQ(s.Background(), c.bg & 0x07);
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenColor,
                         testing::Values(ColorCase{7, 0, 0x07}, ColorCase{14, 1, 0x1E},
                                         ColorCase{15, 4, 0x4F}, ColorCase{20, 0, 0x84},
                                         ColorCase{31, 7, 0xFF}, ColorCase{2, 9, 0x12}),
                         [](const testing::TestParamInfo<ColorCase>& p) {
                           return "Fg" + std::to_string(p.param.fg) + "Bg" +
                                  std::to_string(p.param.bg);
                         });

}  // namespace
}  // namespace vl
