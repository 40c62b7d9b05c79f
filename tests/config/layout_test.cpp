// What the editor draws before the first key.
#include <cerrno>
#include <string>

#include "common/text.h"
#include "config/menu.h"
#include "tests/support/editor_harness.h"

namespace vl::test {
namespace {

constexpr uint8_t kFrame = Attr(15, 1);
constexpr uint8_t kInside = Attr(15, 0);
constexpr uint8_t kBar = Attr(15, 2);

std::string Repeat(char c, int n) {
  return std::string(static_cast<size_t>(n), c);
}
// A label filled to the menu's 35 columns.
std::string Pad35(std::string label) {
  return label + Repeat(' ', 35 - static_cast<int>(label.size()));
}

using LayoutTest = EditorTest;

TEST_F(LayoutTest, FrameTitleAndHelpLine) {
  ASSERT_FALSE(Drive(""));
  const Screen& s = screen();
  const std::string title =
      " [ Vouchline Configuration v0.09 \xE1"
      "eta ] ";
  EXPECT_EQ(s.RowText(1), "\xC9\xCD\xCD\xCD" + title + Repeat('\xCD', 35) + "\xBB");
  EXPECT_EQ(s.RowText(24), "\xC8" + Repeat('\xCD', 78) + "\xBC");
  EXPECT_EQ(TextAt(s, 21, 1, 80), "\xBA" + Repeat(' ', 18) +
                                      "Use NUMLOCK and Up/Down arrows to select" + Repeat(' ', 20) +
                                      "\xBA");
  for (int row : {1, 21, 22, 23, 24}) EXPECT_EQ(AttrBreak(s, row, 1, 80, kFrame), 0) << row;
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(s.At(row, 1).ch, 0xBA) << row;
    EXPECT_EQ(s.At(row, 80).ch, 0xBA) << row;
    // The frame's blue shows left and right of the box.
    EXPECT_EQ(AttrBreak(s, row, 1, 6, kFrame), 0) << row;
    EXPECT_EQ(AttrBreak(s, row, 75, 6, kFrame), 0) << row;
  }
  // Row 25 keeps the cleared screen.
  EXPECT_EQ(s.RowTrimmed(25), "");
  EXPECT_EQ(AttrBreak(s, 25, 1, 80, Attr(7, 0)), 0);
}

TEST_F(LayoutTest, BoxCoversColumnsSevenToSeventyFour) {
  ASSERT_FALSE(Drive(""));
  const Screen& s = screen();
  EXPECT_EQ(TextAt(s, 3, 7, 68), "\xC9" + Repeat('\xCD', 66) + "\xBB");
  EXPECT_EQ(TextAt(s, 20, 7, 68), "\xC8" + Repeat('\xCD', 66) + "\xBC");
  for (int row = 3; row <= 20; ++row) {
    if (row != 6 && row != 15) {
      EXPECT_EQ(AttrBreak(s, row, 7, 68, kInside), 0) << row;
    }
    EXPECT_EQ(s.At(row, 2).ch, ' ') << row;
  }
  for (int row = 4; row <= 19; ++row) {
    EXPECT_EQ(s.At(row, 7).ch, 0xBA) << row;
    EXPECT_EQ(s.At(row, 74).ch, 0xBA) << row;
  }
}

struct MenuRow {
  int row;
  std::string text;  // from column 11, trailing blanks removed
};

TEST_F(LayoutTest, DefaultMenuRows) {
  ASSERT_FALSE(Drive(""));
  const Screen& s = screen();
  const MenuRow rows[] = {
      {6, Pad35("Area Code:") + "> 416"},
      {7, Pad35("Number of Dial Retries") + "> 3"},
      {8, Pad35("Seconds per Dial Attempt") + "> 40"},
      {9, Pad35("Dialing Command") + "> ATDT"},
      {10, ""},
      {11, Pad35("File Listing Format Default") + "> Prompt"},
      {12, Pad35("Mail Disposition Default") + "> On"},
      {13, Pad35("Subboard Disposition Default") + "> On"},
      {14, Pad35("Generate Sysop Mail?") + "> Off"},
      {15, ""},
      {16, ""},
      {17, ""},
      {18, "Exit"},
      {19, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TrimTrailingSpaces(TextAt(s, r.row, 11, 63)), r.text) << r.row;
    EXPECT_EQ(TextAt(s, r.row, 8, 3), "   ") << r.row;
  }
  // The digits of a number start at column 48, behind ">" and a blank.
  EXPECT_EQ(TextAt(s, 7, 46, 3), "> 3");
  EXPECT_EQ(TextAt(s, 8, 46, 4), "> 40");
  // The bar on item 1 spans its whole line, label padding included.
  EXPECT_EQ(AttrBreak(s, 6, 11, 40, kBar), 0);
  EXPECT_EQ(s.At(6, 51).attr, kInside);
  for (int row : {7, 8, 9, 11, 12, 13, 14, 18})
    EXPECT_EQ(AttrBreak(s, row, 8, 66, kInside), 0) << row;
  // Mail off: item 9's row is blanked black on black.
  EXPECT_EQ(AttrBreak(s, 15, 11, 62, Attr(0, 0)), 0);
  EXPECT_EQ(s.At(15, 10).attr, kInside);
  EXPECT_EQ(s.At(15, 73).attr, kInside);
}

TEST_F(LayoutTest, ValuesAsStored) {
  DoorConfig c = DoorConfig::Defaults();
  c.dialAttempts = -1;
  c.secondsPerDial = -32768;
  SetFieldText(c.dialCommand, "  ATDT9,  ");
  SetFieldText(c.localAreaCode, "9");
  c.fileListFormat = 2;
  c.mailDisposition = 1;
  c.subboardDisposition = 1;
  c.generateSysopMail = 1;
  SetFieldText(c.sendMailTo, "   BOB JONES");
  WriteCfg(c);
  ASSERT_FALSE(Drive(""));
  const Screen& s = screen();
  const MenuRow rows[] = {
      {6, Pad35("Area Code:") + "> 9"},
      {7, Pad35("Number of Dial Retries") + ">-1"},
      {8, Pad35("Seconds per Dial Attempt") + ">-32768"},
      {9, Pad35("Dialing Command") + ">   ATDT9,"},
      {11, Pad35("File Listing Format Default") + "> Long"},
      {12, Pad35("Mail Disposition Default") + "> Off"},
      {13, Pad35("Subboard Disposition Default") + "> Off"},
      {14, Pad35("Generate Sysop Mail?") + "> On"},
      {15, Pad35("   Send Mail to:") + "> BOB JONES"},
  };
  for (const auto& r : rows) EXPECT_EQ(TrimTrailingSpaces(TextAt(s, r.row, 11, 63)), r.text);
  EXPECT_EQ(s.At(7, 47).ch, '-');
  EXPECT_EQ(s.At(7, 48).ch, '1');
  EXPECT_EQ(AttrBreak(s, 15, 11, 46, Attr(11, 0)), 0);
}

TEST_F(LayoutTest, ChoiceBytesOutOfRangeShowNoValue) {
  DoorConfig c = DoorConfig::Defaults();
  c.fileListFormat = 5;
  c.mailDisposition = 2;
  c.subboardDisposition = 255;
  c.generateSysopMail = 2;
  WriteCfg(c);
  ASSERT_FALSE(Drive(""));
  const Screen& s = screen();
  for (int row : {11, 12, 13, 14}) {
    EXPECT_EQ(TextAt(s, row, 46, 27), "> " + Repeat(' ', 25)) << row;
  }
  // Neither drawn nor blanked: the box's own inside stays.
  EXPECT_EQ(TextAt(s, 15, 8, 66), Repeat(' ', 66));
  EXPECT_EQ(AttrBreak(s, 15, 8, 66, kInside), 0);
}

TEST_F(LayoutTest, ControlBytesInValuesAreGlyphs) {
  DoorConfig c = DoorConfig::Defaults();
  SetFieldText(c.dialCommand, "AT\x0C\r\nX");
  WriteCfg(c);
  ASSERT_FALSE(Drive(""));
  EXPECT_EQ(TextAt(screen(), 9, 46, 8), "> AT\x0C\r\nX");
  EXPECT_EQ(screen().At(1, 1).ch, 0xC9);
}

TEST_F(LayoutTest, UnreadableFileShowsDefaults) {
  SetFaultHook([](std::string_view op, std::string_view) { return op == "read" ? EIO : 0; });
  DoorConfig c = DoorConfig::Defaults();
  c.dialAttempts = 9;
  WriteCfg(c);
  ASSERT_FALSE(Drive(""));
  EXPECT_EQ(TextAt(screen(), 7, 46, 4), "> 3 ");
  EXPECT_EQ(editor.config(), DoorConfig::Defaults());
}

TEST_F(LayoutTest, ShortFileShowsDefaults) {
  WriteCfg(std::vector<uint8_t>(78, 'x'));
  ASSERT_FALSE(Drive(""));
  EXPECT_EQ(editor.config(), DoorConfig::Defaults());
}

TEST_F(LayoutTest, WaitingPresentsAndIdles) {
  ASSERT_FALSE(Drive(""));
  EXPECT_GT(console.presents, 0);
  EXPECT_GT(clock.idleCalls(), 0);
  EXPECT_GT(clock.idled(), 0.0);
}

}  // namespace
}  // namespace vl::test
