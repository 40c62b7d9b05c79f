// The keys at the menu and in the line editor.
#include <string>
#include <vector>

#include "common/text.h"
#include "config/menu.h"
#include "platform/signals.h"
#include "tests/support/editor_harness.h"

namespace vl::test {
namespace {

constexpr uint8_t kBar = Attr(15, 2);
constexpr uint8_t kMailBar = Attr(11, 2);
const int kRows[] = {6, 7, 8, 9, 11, 12, 13, 14, 15, 18};

std::string Times(std::string_view key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// Menu rows whose first label cell carries a selection bar.
std::vector<int> BarRows(const Screen& s) {
  std::vector<int> rows;
  for (int row : kRows) {
    uint8_t a = s.At(row, 11).attr;
    if (a == kBar || a == kMailBar) rows.push_back(row);
  }
  return rows;
}

class KeysTest : public EditorTest {
 protected:
  void WithMail(uint8_t generateSysopMail) {
    DoorConfig c = DoorConfig::Defaults();
    c.generateSysopMail = generateSysopMail;
    WriteCfg(c);
  }
};

struct NavCase {
  uint8_t mail;
  std::string keys;
  int item;  // 1-based
};

TEST_F(KeysTest, NavigationWrapsAndSteersPastItemNine) {
  const NavCase cases[] = {
      {0, "", 1},
      {0, "2", 2},
      {0, "22", 3},
      {0, "8", 10},            // up from the first is Exit
      {0, Times("2", 10), 2},  // 9 reachable items
      {0, Times("2", 9), 1},
      {0, Times("2", 7), 8},
      {0, Times("2", 8), 10},  // down from 8 skips item 9
      {0, "88", 8},            // up from Exit skips item 9
      {0, "82", 1},            // down from Exit is the first
      {1, Times("2", 8), 9},
      {1, "88", 9},
      {1, Times("2", 10), 1},
      {2, Times("2", 8), 9},  // only a plain 0 hides item 9
      {2, "88", 9},
  };
  // The arrow keys (the keypad's too, with NUM LOCK off) move as 8 and 2
  // do: each case again with them, and with the two mixed.
  auto arrows = [](const std::string& keys, bool every) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
      const bool swap = every || i % 2 == 0;
      out += !swap ? std::string(1, keys[i]) : keys[i] == '8' ? Ext(72) : Ext(80);
    }
    return out;
  };
  for (const auto& c : cases) {
    for (const std::string& keys : {c.keys, arrows(c.keys, true), arrows(c.keys, false)}) {
      SCOPED_TRACE("mail " + std::to_string(c.mail) + " keys " + c.keys + " as " +
                   ::testing::PrintToString(keys));
      WithMail(c.mail);
      VirtualClock clk;
      ScriptConsole con;
      Editor ed(con, clk);
      con.Type(keys);
      EXPECT_THROW(ed.Run(), KeysRanOut);
      EXPECT_EQ(ed.current() + 1, c.item);
      EXPECT_EQ(BarRows(con.screen()), std::vector<int>{kRows[c.item - 1]});
    }
  }
}

TEST_F(KeysTest, OtherKeysAtTheMenuDoNothing) {
  ScriptConsole quiet;
  {
    VirtualClock clk;
    Editor ed(quiet, clk);
    EXPECT_THROW(ed.Run(), KeysRanOut);
  }
  const std::string keys[] = {"x",
                              "5",
                              "Y",
                              "\t",
                              "\b",
                              "\n",
                              Ext(75) /*left*/,
                              Ext(77) /*right*/,
                              Ext(73) /*PgUp*/,
                              Ext(81) /*PgDn*/,
                              Ext(71) /*Home*/,
                              Ext(59) /*F1*/,
                              "\x03"};
  for (const auto& k : keys) {
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(k);
    EXPECT_THROW(ed.Run(), KeysRanOut);
    EXPECT_TRUE(con.screen().SameCells(quiet.screen())) << int(uint8_t(k.back()));
    EXPECT_EQ(ed.current(), 0);
  }
}

TEST_F(KeysTest, SpaceEndsAtOnceWithNothingWritten) {
  DoorConfig c = DoorConfig::Defaults();
  c.dialAttempts = 7;
  WriteCfg(c);
  auto before = ReadCfg();
  ScriptConsole quiet;
  {
    VirtualClock clk;
    Editor ed(quiet, clk);
    quiet.Type("\r1\r");  // an edit that must not reach the file
    EXPECT_THROW(ed.Run(), KeysRanOut);
  }
  EXPECT_EQ(Drive("\r1\r "), Editor::End::kQuit);
  EXPECT_TRUE(screen().SameCells(quiet.screen()));
  EXPECT_EQ(ReadCfg(), before);
}

TEST_F(KeysTest, ItemFiveShowsTheLongLabelUntilTheBarReachesIt) {
  struct Case {
    std::string keys;
    std::string label;
    uint8_t attr;
  } const cases[] = {
      {"", "File Listing Format Default", Attr(15, 0)},
      {"222", "File Listing Format Default", Attr(15, 0)},
      {"2222", "File Prompt Default", kBar},
      {"22222", "File Prompt Default", Attr(15, 0)},
      {"2222288", "File Prompt Default", Attr(15, 0)},
  };
  for (const auto& c : cases) {
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(c.keys);
    EXPECT_THROW(ed.Run(), KeysRanOut);
    const Screen& s = con.screen();
    EXPECT_EQ(TextAt(s, 11, 11, 43), FitText(c.label, 35) + "> Prompt") << c.keys;
    EXPECT_EQ(AttrBreak(s, 11, 11, 43, c.attr), 0) << c.keys;
  }
}

struct ChoiceCase {
  int item;  // 1-based
  uint8_t before;
  int presses;
  uint8_t after;
  std::string shown;
};

TEST_F(KeysTest, EnterCyclesChoices) {
  const ChoiceCase cases[] = {
      {5, 0, 1, 1, "Short"},  {5, 0, 2, 2, "Long"},     {5, 0, 3, 0, "Prompt"},
      {5, 5, 1, 0, "Prompt"}, {5, 255, 1, 0, "Prompt"}, {6, 0, 1, 1, "Off"},
      {6, 0, 2, 0, "On"},     {6, 2, 1, 0, "On"},       {7, 0, 1, 1, "Off"},
      {7, 1, 1, 0, "On"},     {8, 0, 1, 1, "On"},       {8, 1, 1, 0, "Off"},
      {8, 2, 1, 0, "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item) + " byte " + std::to_string(c.before));
    DoorConfig cfg = DoorConfig::Defaults();
    ChoiceByte(cfg, c.item - 1) = c.before;
    WriteCfg(cfg);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(Times("2", c.item - 1) + Times("\r", c.presses));
    EXPECT_THROW(ed.Run(), KeysRanOut);
    DoorConfig want = cfg;
    ChoiceByte(want, c.item - 1) = c.after;
    EXPECT_EQ(ed.config(), want);
    // The old value is blanked first, so nothing of a longer one is left.
    const Screen& s = con.screen();
    int row = kRows[c.item - 1];
    EXPECT_EQ(TextAt(s, row, 46, 27), FitText("> " + c.shown, 27));
    EXPECT_EQ(AttrBreak(s, row, 11, 37 + static_cast<int>(c.shown.size()), kBar), 0);
    EXPECT_EQ(s.At(row, 48 + static_cast<int>(c.shown.size())).attr, Attr(15, 0));
  }
}

TEST_F(KeysTest, MailChoiceShowsAndBlanksItemNine) {
  // Off -> On draws item 9 in 11 on 0; On -> Off blanks it black on black.
  auto run = [&](int presses) {
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(Times("2", 7) + Times("\r", presses));
    EXPECT_THROW(ed.Run(), KeysRanOut);
    return con.screen();
  };
  Screen on = run(1);
  EXPECT_EQ(TrimTrailingSpaces(TextAt(on, 15, 11, 62)),
            FitText("   Send Mail to:", 35) + "> SYSOP");
  EXPECT_EQ(AttrBreak(on, 15, 11, 42, Attr(11, 0)), 0);
  Screen off = run(2);
  EXPECT_EQ(TextAt(off, 15, 11, 62), std::string(62, ' '));
  EXPECT_EQ(AttrBreak(off, 15, 11, 62, Attr(0, 0)), 0);
}

TEST_F(KeysTest, MailByteTwoLeavesRowFifteenAndIgnoresEnterOnItemNine) {
  WithMail(2);
  ScriptConsole atNine;
  {
    VirtualClock clk;
    Editor ed(atNine, clk);
    atNine.Type(Times("2", 8));
    EXPECT_THROW(ed.Run(), KeysRanOut);
  }
  // The bar draws item 9 where the menu left it out.
  EXPECT_EQ(TrimTrailingSpaces(TextAt(atNine.screen(), 15, 11, 62)),
            FitText("   Send Mail to:", 35) + "> SYSOP");
  EXPECT_EQ(atNine.screen().At(15, 11).attr, kMailBar);
  EXPECT_FALSE(Drive(Times("2", 8) + "\rabc\r"));
  EXPECT_TRUE(screen().SameCells(atNine.screen()));
  EXPECT_EQ(editor.config().generateSysopMail, 2);
  EXPECT_EQ(FieldText(editor.config().sendMailTo), FitText("SYSOP", 20));
}

struct FieldCase {
  int item;            // 1-based
  std::string typed;   // keys before the final Enter
  std::string stored;  // text field bytes, or the number
  std::string shown;   // from column 46, trailing blanks removed
};

TEST_F(KeysTest, LineEditorStoresTypedText) {
  const FieldCase cases[] = {
      {1, "", "416", "> 416"},
      {1, "4165", "416", "> 416"},
      {1, "9", "9  ", "> 9"},
      {1, " ", "   ", ">"},
      {1, "41\b7", "47 ", "> 47"},
      {1, "\b\b9", "9  ", "> 9"},
      {1, "\b", "416", "> 416"},  // nothing left after the backspace: unchanged
      {1, Ext(72), std::string("\0H ", 3), std::string("> \0H", 4)},
      {1, "\x1b", "\x1b  ", "> \x1b"},
      {4, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST", "> ABCDEFGHIJKLMNOPQRST"},
      {4, "ATDT9,", "ATDT9,              ", "> ATDT9,"},
      {4, "  ATX ", "  ATX               ", ">   ATX"},
      {2, "abc", "0", "> 0"},
      {2, "2.5", "2", "> 2"},
      {3, "3.5", "4", "> 4"},
      {2, "-1", "-1", ">-1"},
      {2, "-2.5", "-2", ">-2"},
      {2, " 7 tries", "7", "> 7"},
      {3, "1e2", "100", "> 100"},
      {3, "32767", "32767", "> 32767"},
      {3, "-32768", "-32768", ">-32768"},
      {3, "32768", "40", "> 40"},  // out of 16 bits: left as it was
      {2, "-40000", "3", "> 3"},
      {2, "1e99999", "3", "> 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item) + " typed " + c.typed);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(Times("2", c.item - 1) + "\r" + c.typed + "\r");
    EXPECT_THROW(ed.Run(), KeysRanOut);
    const DoorConfig& cfg = ed.config();
    switch (c.item) {
      case 1:
        EXPECT_EQ(FieldText(cfg.localAreaCode), c.stored);
        break;
      case 2:
        EXPECT_EQ(std::to_string(cfg.dialAttempts), c.stored);
        break;
      case 3:
        EXPECT_EQ(std::to_string(cfg.secondsPerDial), c.stored);
        break;
      case 4:
        EXPECT_EQ(FieldText(cfg.dialCommand), c.stored);
        break;
    }
    const Screen& s = con.screen();
    int row = kRows[c.item - 1];
    EXPECT_EQ(TrimTrailingSpaces(TextAt(s, row, 46, 27)), c.shown);
    EXPECT_EQ(BarRows(s), std::vector<int>{row});
  }
}

TEST_F(KeysTest, MailRecipientIsStoredInCapitals) {
  const std::pair<std::string, std::string> cases[] = {
      {"sysop", "SYSOP"},
      {"bob smith", "BOB SMITH"},
      {"  jo", "  JO"},
      {"\x84rger", "\x84RGER"},  // only a-z fold
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRST"},
  };
  for (const auto& [typed, stored] : cases) {
    WithMail(1);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(Times("2", 8) + "\r" + typed + "\r");
    EXPECT_THROW(ed.Run(), KeysRanOut);
    EXPECT_EQ(FieldText(ed.config().sendMailTo), FitText(stored, 20)) << typed;
    EXPECT_EQ(TrimTrailingSpaces(TextAt(con.screen(), 15, 46, 27)), "> " + TrimSpaces(stored));
    EXPECT_EQ(con.screen().At(15, 11).attr, kMailBar);
  }
}

struct PromptCase {
  int item;
  std::string prompt;
};

TEST_F(KeysTest, LineEditorPromptAndInputArea) {
  WithMail(1);
  const PromptCase cases[] = {
      {1, "Your Area Code:"},
      {2, "Number of times to attempt validation:"},
      {3, "Number of seconds to wait for connect:"},
      {4, "Dialing Prefix:"},
      {9, "Send SysOp mail to:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(Times("2", c.item - 1) + "\r");
    EXPECT_THROW(ed.Run(), KeysRanOut);
    const Screen& s = con.screen();
    int len = static_cast<int>(c.prompt.size()) + 1;
    int start = 5 + len;
    EXPECT_EQ(TextAt(s, 23, 5, len), c.prompt + " ");
    EXPECT_EQ(AttrBreak(s, 23, 5, len, Attr(12, 1)), 0);
    EXPECT_EQ(TextAt(s, 23, start, 77 - start), std::string(77 - start, ' '));
    EXPECT_EQ(AttrBreak(s, 23, start, 77 - start, Attr(15, 0)), 0);
    EXPECT_EQ(s.At(23, 77).attr, Attr(15, 1));
    EXPECT_EQ(s.At(23, 80).ch, 0xBA);
    EXPECT_EQ(s.Row(), 23);
    EXPECT_EQ(s.Col(), start);
  }
}

TEST_F(KeysTest, LineEditorEchoAndLimit) {
  const std::string k24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  struct Case {
    std::string typed;
    std::string echo;  // from the input area's first column
  } const cases[] = {
      {"ab", "ab"},
      {"ab\b", "a"},
      {"ab\b\bc", "c"},
      {k24 + "YZ", k24 + "Y"},  // the 26th key is refused
      {k24 + Ext(80), k24 + std::string("\0P", 2)},
      {k24 + Ext(80) + "Z", k24 + std::string("\0P", 2)},
      {k24 + "Y\b\bZ", k24.substr(0, 23) + "Z"},
      {"\t\n\x0C", "\t\n\x0C"},  // drawn as glyphs, not acted on
  };
  for (const auto& c : cases) {
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type("222\r" + c.typed);
    EXPECT_THROW(ed.Run(), KeysRanOut);
    const Screen& s = con.screen();
    const int start = 5 + 16;  // "Dialing Prefix: "
    int n = static_cast<int>(c.echo.size());
    EXPECT_EQ(TextAt(s, 23, start, 56), c.echo + std::string(56 - n, ' ')) << c.typed;
    EXPECT_EQ(s.Col(), start + n) << c.typed;
    EXPECT_EQ(s.At(1, 1).ch, 0xC9);
  }
  // Enter stores what the buffer held: 26 bytes fitted to 20.
  EXPECT_FALSE(Drive("222\r" + k24 + Ext(80) + "\r"));
  EXPECT_EQ(FieldText(editor.config().dialCommand), k24.substr(0, 20));
}

TEST_F(KeysTest, EnterRestoresTheBlueLine) {
  ScriptConsole quiet;
  {
    VirtualClock clk;
    Editor ed(quiet, clk);
    EXPECT_THROW(ed.Run(), KeysRanOut);
  }
  // Keys go back to the menu afterwards: "2" moves on.
  EXPECT_FALSE(Drive("\r41\r2"));
  const Screen& s = screen();
  EXPECT_EQ(s.RowText(23), quiet.screen().RowText(23));
  EXPECT_EQ(AttrBreak(s, 23, 1, 80, Attr(15, 1)), 0);
  EXPECT_EQ(editor.current(), 1);
  EXPECT_EQ(FieldText(editor.config().localAreaCode), "41 ");
}

TEST_F(KeysTest, EscapeInTheLineEditorIsText) {
  EXPECT_FALSE(Drive("\r\x1b"));
  EXPECT_EQ(TextAt(screen(), 23, 21, 1), "\x1b");
  EXPECT_EQ(TextAt(screen(), 6, 11, 4), "Area");  // the menu is still there
}

TEST_F(EditorTest, EndSignalEndsTheWaitWithNothingWritten) {
  for (const std::string keys : {"", "\r12", "\x1b"}) {
    WriteCfg(DoorConfig::Defaults());
    auto before = ReadCfg();
    VirtualClock clk;
    ScriptConsole con;
    con.onDry = [] { endSignal = 1; };
    Editor ed(con, clk);
    con.Type(keys);
    EXPECT_EQ(ed.Run(), Editor::End::kSignal);
    endSignal = 0;
    EXPECT_EQ(ReadCfg(), before);
    EXPECT_GT(con.presents, 0);
  }
}

}  // namespace
}  // namespace vl::test
