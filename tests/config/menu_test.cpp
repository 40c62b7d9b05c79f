// The item lines as text, apart from the screen.
#include "config/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace vl {
namespace {

// The compile-time check, run where the build could not evaluate it.
TEST(MenuTableTest, EveryItemIsOfItsFieldsKind) {
  EXPECT_TRUE(ItemsFitTheirFields());
}

TEST(ItemLineTest, NumberDigitsStartAtColumnFortyEight) {
  const std::pair<int16_t, std::string> cases[] = {
      {0, "> 0"}, {3, "> 3"}, {40, "> 40"}, {-1, ">-1"}, {32767, "> 32767"}, {-32768, ">-32768"},
  };
  for (const auto& [value, tail] : cases) {
    DoorConfig c = DoorConfig::Defaults();
    c.dialAttempts = value;
    c.secondsPerDial = value;
    // Column 11 + 35 label columns: ">" at 46, sign at 47, digits from 48.
    EXPECT_EQ(ItemLine(c, kDialAttemptsItem), FitText("Number of Dial Retries", 35) + tail);
    EXPECT_EQ(ItemLine(c, kSecondsPerDialItem), FitText("Seconds per Dial Attempt", 35) + tail);
  }
}

TEST(ItemLineTest, LabelsAreFittedToThirtyFiveColumns) {
  DoorConfig c = DoorConfig::Defaults();
  for (int item = 0; item < kItemCount; ++item) {
    std::string line = ItemLine(c, item);
    ASSERT_GE(line.size(), 35u) << item;
    EXPECT_EQ(line.substr(0, 35), FitText(kMenu[item].label, 35)) << item;
  }
  EXPECT_EQ(ItemLine(c, kExitItem), FitText("Exit", 35));
  EXPECT_EQ(ItemLine(c, kFileListFormatItem, true),
            FitText("File Listing Format Default", 35) + "> Prompt");
  EXPECT_EQ(ItemLine(c, kFileListFormatItem), FitText("File Prompt Default", 35) + "> Prompt");
}

TEST(ItemValueTest, TextsLoseTheirBlanks) {
  DoorConfig c = DoorConfig::Defaults();
  SetFieldText(c.localAreaCode, " 9");
  SetFieldText(c.dialCommand, "  ATDT  ");
  SetFieldText(c.sendMailTo, "  SYS OP  ");
  EXPECT_EQ(ItemValue(c, kAreaCodeItem), " 9");
  EXPECT_EQ(ItemValue(c, kDialCommandItem), "  ATDT");
  EXPECT_EQ(ItemValue(c, kSendMailToItem), "SYS OP");
}

TEST(ItemValueTest, ChoiceNames) {
  struct Case {
    int item;
    uint8_t byte;
    std::string shown;
  } const cases[] = {
      {kFileListFormatItem, 0, "Prompt"},   {kFileListFormatItem, 1, "Short"},
      {kFileListFormatItem, 2, "Long"},     {kFileListFormatItem, 3, ""},
      {kMailDispositionItem, 0, "On"},      {kMailDispositionItem, 1, "Off"},
      {kMailDispositionItem, 2, ""},        {kSubboardDispositionItem, 0, "On"},
      {kSubboardDispositionItem, 1, "Off"}, {kSubboardDispositionItem, 200, ""},
      {kGenerateSysopMailItem, 0, "Off"},   {kGenerateSysopMailItem, 1, "On"},
      {kGenerateSysopMailItem, 2, ""},
  };
  for (const auto& c : cases) {
    DoorConfig cfg = DoorConfig::Defaults();
    ChoiceByte(cfg, c.item) = c.byte;
    EXPECT_EQ(ItemValue(cfg, c.item), c.shown) << c.item << " " << int(c.byte);
  }
  // Each choice lives in its own byte of the record.
  DoorConfig cfg = DoorConfig::Defaults();
  ChoiceByte(cfg, kFileListFormatItem) = 1;
  ChoiceByte(cfg, kMailDispositionItem) = 2;
  ChoiceByte(cfg, kSubboardDispositionItem) = 3;
  ChoiceByte(cfg, kGenerateSysopMailItem) = 4;
  auto b = cfg.Encode();
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b[26], 2);
  EXPECT_EQ(b[25], 3);
  EXPECT_EQ(b[58], 4);
}

}  // namespace
}  // namespace vl
