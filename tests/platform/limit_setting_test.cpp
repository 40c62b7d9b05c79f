// "N per PERIOD" as the settings file gives a callback limit.
#include "platform/limit_setting.h"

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

TEST(LimitKeys, ReadFromTheSettingsFile) {
  struct Case {
    const char* text;
    const char* dial;    // Text(), "" for none
    const char* caller;  // Text(), "" for none
    bool mail;
  };
  const Case cases[] = {
      {"", "", "", false},
      {"# no limits yet\n", "", "", false},
      {"dial limit = 3 per 24h\n", "3 per 24h", "", false},
      {"caller limit = 5 per 7d\n", "", "5 per 7d", false},
      {"Dial  Limit = 3 PER 10M\ncaller limit=5 per 7d\nlimit mail = yes\n", "3 per 10m",
       "5 per 7d", true},
      {"dial limit = 1 per 1m\nLIMIT MAIL = No\n", "1 per 1m", "", false},
      {"limit mail = YES\n", "", "", true},
  };
  for (const Case& c : cases) {
    LimitSettings l = LimitsFrom(Settings::Parse(c.text, kSettingsFile, {}));
    EXPECT_EQ(l.dial ? l.dial->Text() : "", c.dial) << c.text;
    EXPECT_EQ(l.caller ? l.caller->Text() : "", c.caller) << c.text;
    EXPECT_EQ(l.mail, c.mail) << c.text;
    EXPECT_EQ(l.any(), *c.dial || *c.caller) << c.text;
  }
  // Absent, each is no key in effect at all.
  Settings none = Settings::Parse("", kSettingsFile, {});
  EXPECT_EQ(none.Find("dial limit"), nullptr);
  EXPECT_EQ(none.Find("caller limit"), nullptr);
  EXPECT_EQ(none.Find("limit mail"), nullptr);
}

TEST(LimitKeys, ABadValueIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    int line;
    const char* problem;
  };
  const Case cases[] = {
      {"dial limit = 3/24h\n", 1,
       "dial limit: \"3/24h\": not \"N per PERIOD\" (such as 3 per 24h)"},
      {"\ncaller limit = 0 per 7d\n", 2, "caller limit: \"0 per 7d\": the count is not 1 to 9999"},
      {"dial limit = 3 per 2w\n", 1,
       "dial limit: \"3 per 2w\": the period has no unit m, h or d (such as 10m, 24h, 7d)"},
      {"dial limit =\n", 1, "dial limit: \"\": not \"N per PERIOD\" (such as 3 per 24h)"},
      {"limit mail = maybe\n", 1, "limit mail: \"maybe\" is neither yes nor no"},
      {"limit mail = 1\n", 1, "limit mail: \"1\" is neither yes nor no"},
      {"dial limit = 3 per 24h\ndial limit = 2 per 24h\n", 2,
       "\"dial limit\" given again (first on line 1)"},
      {"dial limits = 3 per 24h\n", 1, "unknown key \"dial limits\""},
  };
  for (const Case& c : cases) {
    std::vector<SettingsError> problems;
    Settings::Parse(c.text, kSettingsFile, {}, &problems);
    ASSERT_EQ(problems.size(), 1u) << c.text;
    EXPECT_EQ(problems[0].where(), std::string(kSettingsFile) + ":" + std::to_string(c.line))
        << c.text;
    EXPECT_EQ(problems[0].problem(), c.problem) << c.text;
    // A bad value's fix shows the form to write.
    if (std::string(c.problem).starts_with("dial limit:") ||
        std::string(c.problem).starts_with("caller limit:")) {
      EXPECT_NE(problems[0].fix().find("N per PERIOD"), std::string::npos) << c.text;
    } else if (std::string(c.problem).starts_with("limit mail:")) {
      EXPECT_NE(problems[0].fix().find("limit mail = yes"), std::string::npos) << c.text;
    }
  }
}

}  // namespace
}  // namespace vl
