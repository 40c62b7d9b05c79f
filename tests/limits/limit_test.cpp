// "N per PERIOD" as the settings file gives a callback limit.
#include "door/limits/limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vl {
namespace {

TEST(ParseLimit, TheFormsASysopWrites) {
  struct Case {
    const char* text;
    int count;
    int64_t seconds;
    const char* shown;  // Text() afterwards
  };
  const Case cases[] = {
      {"3 per 24h", 3, 24 * 3600, "3 per 24h"},
      {"5 per 7d", 5, 7 * 86400, "5 per 7d"},
      {"3 per 10m", 3, 600, "3 per 10m"},
      {"1 per 1m", 1, 60, "1 per 1m"},
      {"  3\tPER   24H  ", 3, 24 * 3600, "3 per 24h"},
      {"03 per 024h", 3, 24 * 3600, "3 per 24h"},
      {"9999 per 366d", 9999, 366 * 86400, "9999 per 366d"},
      {"2 per 8784h", 2, 366 * 86400, "2 per 8784h"},
      {"2 per 527040m", 2, 366 * 86400, "2 per 527040m"},
  };
  for (const Case& c : cases) {
    std::string why;
    std::optional<Limit> l = ParseLimit(c.text, &why);
    ASSERT_TRUE(l.has_value()) << c.text << ": " << why;
    EXPECT_EQ(l->count, c.count) << c.text;
    EXPECT_EQ(l->seconds, c.seconds) << c.text;
    EXPECT_EQ(l->Text(), c.shown) << c.text;
  }
}

TEST(ParseLimit, RefusesWhatIsNoLimitSayingWhy) {
  struct Case {
    const char* text;
    const char* why;  // a word of the reason
  };
  const Case cases[] = {
      {"", "N per PERIOD"},
      {"3", "N per PERIOD"},
      {"3 per", "N per PERIOD"},
      {"3/24h", "N per PERIOD"},
      {"3 in 24h", "N per PERIOD"},
      {"3 per 24 h", "N per PERIOD"},
      {"3 per 24h now", "N per PERIOD"},
      {"three per 24h", "count"},
      {"-3 per 24h", "count"},
      {"+3 per 24h", "count"},
      {"0 per 24h", "1 to 9999"},
      {"10000 per 24h", "1 to 9999"},
      {"99999999999999999999 per 24h", "1 to 9999"},
      {"3 per 24", "unit"},
      {"3 per 24s", "unit"},
      {"3 per 2w", "unit"},
      {"3 per h", "whole number"},
      {"3 per 2.5h", "whole number"},
      {"3 per -1h", "whole number"},
      {"3 per 0h", "1m to 366d"},
      {"3 per 367d", "1m to 366d"},
      {"3 per 8785h", "1m to 366d"},
      {"3 per 99999999999999999999d", "1m to 366d"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseLimit(c.text, &why).has_value()) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

TEST(LimitSettings, TheLongestPeriodInEffect) {
  LimitSettings none;
  EXPECT_FALSE(none.any());
  EXPECT_EQ(none.Longest(), 0);
  LimitSettings dial{ParseLimit("3 per 24h"), std::nullopt};
  EXPECT_TRUE(dial.any());
  EXPECT_EQ(dial.Longest(), 86400);
  LimitSettings both{ParseLimit("3 per 24h"), ParseLimit("5 per 7d")};
  EXPECT_EQ(both.Longest(), 7 * 86400);
  LimitSettings caller{std::nullopt, ParseLimit("2 per 10m")};
  EXPECT_EQ(caller.Longest(), 600);
}

}  // namespace
}  // namespace vl
