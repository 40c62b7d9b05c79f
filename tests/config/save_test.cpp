// The save question, the file it writes and the turning mark.
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "config/progress.h"
#include "tests/support/door_config_bytes.h"
#include "tests/support/editor_harness.h"

namespace vl::test {
namespace {

const std::string kQuestion = "    Do you wish to save the configuration information? (Y/N): ";

std::vector<uint8_t> Tail(const std::vector<uint8_t>& file, size_t from = 20, size_t to = 79) {
  return {file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to)};
}

// 100 bytes, every one telling its offset apart.
std::vector<uint8_t> HundredBytes() {
  DoorConfig c = DoorConfig::Defaults();
  SetFieldText(c.reserved1, "OLD RESERVED TEXT");
  for (size_t i = 0; i < c.reserved2.size(); ++i) c.reserved2[i] = static_cast<uint8_t>(0xA0 + i);
  auto rec = c.Encode();
  std::vector<uint8_t> b(rec.begin(), rec.end());
  for (int i = 79; i < 100; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

using SaveTest = EditorTest;

TEST_F(SaveTest, QuestionClearsTheMenu) {
  for (const std::string keys : {"\x1b", "2\x1b", "8\r"}) {
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(keys);
    EXPECT_THROW(ed.Run(), KeysRanOut);
    const Screen& s = con.screen();
    for (int row = 4; row <= 19; ++row) {
      EXPECT_EQ(TextAt(s, row, 8, 66), std::string(66, ' ')) << row;
      EXPECT_EQ(AttrBreak(s, row, 8, 66, Attr(15, 0)), 0) << row;
    }
    EXPECT_EQ(TextAt(s, 23, 5, 62), kQuestion);
    EXPECT_EQ(AttrBreak(s, 23, 5, 62, Attr(14, 1)), 0);
    EXPECT_EQ(s.Col(), 67);
  }
}

struct AnswerCase {
  std::string keys;  // after the escape
  Editor::End end;
  std::string shown;  // at column 67 of row 23
};

TEST_F(SaveTest, OnlyYAndNAnswer) {
  const AnswerCase cases[] = {
      {"y", Editor::End::kSaved, "Yes."},
      {"Y", Editor::End::kSaved, "Yes."},
      {"n", Editor::End::kNotSaved, "No."},
      {"N", Editor::End::kNotSaved, "No."},
      {"\x1b\r 2x" + Ext(21) + "y", Editor::End::kSaved, "Yes."},  // Ext 21 is Alt-Y
      {"\x1b"
       "8\rn",
       Editor::End::kNotSaved, "No."},
  };
  for (const auto& c : cases) {
    DoorConfig cfg = DoorConfig::Defaults();
    cfg.dialAttempts = 5;
    WriteCfg(cfg);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type("\r7\r\x1b" + c.keys);  // area code 7, then the question
    EXPECT_EQ(ed.Run(), c.end);
    const Screen& s = con.screen();
    EXPECT_EQ(TrimTrailingSpaces(TextAt(s, 23, 67, 13)), c.shown);
    EXPECT_EQ(AttrBreak(s, 23, 67, static_cast<int>(c.shown.size()), Attr(15, 1)), 0);
    DoorConfig saved = cfg;
    SetFieldText(saved.localAreaCode, "7");
    auto file = ReadCfg();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 79u);
    DoorConfig onDisk = DoorConfig::Decode(std::span<const uint8_t, 79>(file->data(), 79));
    EXPECT_EQ(onDisk, c.end == Editor::End::kSaved ? saved : cfg);
  }
}

TEST_F(SaveTest, NewFileSavedUnchangedHoldsTheDefaults) {
  EXPECT_EQ(Drive("\x1by"), Editor::End::kSaved);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 79u);
  EXPECT_EQ(Tail(*file), DefaultTail());
  // Reserved1 is space-filled text.
  for (size_t i = 0; i < 20; ++i) EXPECT_GE((*file)[i], 0x20) << i;
  EXPECT_EQ((*file)[19], 0x20);
}

TEST_F(SaveTest, LeavingWithoutSavingKeepsTheEmptyFileTheOpenMade) {
  for (const std::string keys : {" ", "\x1bn"}) {
    std::filesystem::remove(kDoorConfigName);
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type(keys);
    ed.Run();
    auto file = ReadCfg();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->empty());
  }
}

TEST_F(SaveTest, LongerFileKeepsItsTail) {
  WriteCfg(HundredBytes());
  EXPECT_EQ(Drive("\r905\r\x1bY"), Editor::End::kSaved);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 100u);
  std::vector<uint8_t> want = HundredBytes();
  want[55] = '9';
  want[56] = '0';
  want[57] = '5';
  EXPECT_EQ(*file, want);
}

TEST_F(SaveTest, ShortFileIsRewrittenWithDefaults) {
  WriteCfg(std::vector<uint8_t>(40, 'x'));
  EXPECT_EQ(Drive("\x1by"), Editor::End::kSaved);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 79u);
  EXPECT_EQ(Tail(*file), DefaultTail());
}

TEST_F(SaveTest, ReservedBytesAndOddValuesGoBackUnchanged) {
  std::vector<uint8_t> b = HundredBytes();
  b.resize(79);
  b[24] = 7;     // FileListFormat out of range, never touched
  b[58] = 2;     // GenerateSysopMail 2
  b[30] = 0x0C;  // a control byte inside the dialling command
  WriteCfg(b);
  EXPECT_EQ(Drive("\x1by"), Editor::End::kSaved);
  EXPECT_EQ(ReadCfg(), b);
}

struct FaultCase {
  std::string op;
  int nth;  // which call of `op` fails (1 = the first)
};

// DOS showed " Completed." and "Configuration Complete!" over a save that
// never reached the file; here the screen says it failed and why.
TEST_F(SaveTest, AFailedSaveSaysWhyAndKeepsTheFile) {
  // The load opens and reads once; the save opens once more, writes and
  // closes.
  const FaultCase cases[] = {{"open", 2}, {"write", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    std::vector<uint8_t> old = HundredBytes();
    WriteCfg(old);
    int calls = 0;
    SetFaultHook([&](std::string_view op, std::string_view) {
      return op == c.op && ++calls == c.nth ? EACCES : 0;
    });
    VirtualClock clk;
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type("2\r9\r\x1by");
    EXPECT_EQ(ed.Run(), Editor::End::kSaveFailed);
    SetFaultHook(nullptr);
    EXPECT_EQ(calls, c.nth);
    EXPECT_EQ(ReadCfg(), old);
    EXPECT_EQ(ed.saveError(), "VOUCHLN.CFG: Permission denied");
    const Screen& s = con.screen();
    EXPECT_EQ(TextAt(s, 6, 15, 42), "Writing door configuration........ Failed.");
    EXPECT_EQ(AttrBreak(s, 6, 49, 8, Attr(12, 0)), 0);
    EXPECT_EQ(TrimTrailingSpaces(TextAt(s, 14, 15, 59)), "Configuration NOT saved:");
    EXPECT_EQ(TrimTrailingSpaces(TextAt(s, 15, 15, 59)), "VOUCHLN.CFG: Permission denied");
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(s.RowText(row).find("Complete"), std::string::npos) << row;
    }
    EXPECT_EQ(s.Row(), 25);
    EXPECT_EQ(s.Col(), 1);
  }
}

TEST_F(SaveTest, FinalScreen) {
  EXPECT_EQ(Drive("\x1by"), Editor::End::kSaved);
  const Screen& s = screen();
  EXPECT_EQ(TextAt(s, 6, 15, 45), "Writing door configuration........ Completed.");
  EXPECT_EQ(AttrBreak(s, 6, 15, 34, Attr(14, 0)), 0);
  EXPECT_EQ(AttrBreak(s, 6, 49, 11, Attr(10, 0)), 0);
  EXPECT_EQ(TextAt(s, 6, 60, 15), std::string(14, ' ') + "\xBA");
  EXPECT_EQ(TextAt(s, 14, 15, 23), "Configuration Complete!");
  EXPECT_EQ(AttrBreak(s, 14, 15, 23, Attr(12, 0)), 0);
  EXPECT_EQ(TrimTrailingSpaces(TextAt(s, 23, 5, 75)), kQuestion + "Yes.");
  for (int row : {4, 5, 7, 13, 15, 19})
    EXPECT_EQ(TextAt(s, row, 8, 66), std::string(66, ' ')) << row;
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Col(), 1);
  // The last frame reaches the terminal.
  ASSERT_GT(console.presents, 0);
}

TEST_F(SaveTest, MarkTurnsThroughTheSaveSteps) {
  // The mark as each file step starts, then at every redraw while turning.
  std::string atSteps;
  std::string turning;
  const Screen& s = console.screen();
  SetFaultHook([&](std::string_view op, std::string_view) {
    if (s.At(6, 49).ch == '[') {
      atSteps += op.front();
      atSteps += static_cast<char>(s.At(6, 50).ch);
    }
    return 0;
  });
  console.onPresent = [&](const Screen& scr) {
    if (scr.At(6, 49).ch == '[') turning += static_cast<char>(scr.At(6, 50).ch);
  };
  EXPECT_EQ(Drive("\x1by"), Editor::End::kSaved);
  EXPECT_EQ(atSteps, "o|w/");
  ASSERT_GE(turning.size(), 8u);
  const std::string cycle = "/-\\|";
  for (size_t i = 0; i < turning.size(); ++i) EXPECT_EQ(turning[i], cycle[i % 4]) << i;
}

struct TurnCase {
  double start;    // time of day when the save begins
  double seconds;  // how long the mark turns
};

TEST_F(SaveTest, MarkTurnsUntilTheNextWholeSecondAfterTheRoundedStart) {
  const TurnCase cases[] = {
      {43200.0, 1.0}, {43200.4, 0.6},  // rounded down to 43200
      {43200.6, 1.4},                  // rounded up to 43201
      {43200.5, 0.5},                  // half-way goes to the even second
      {43201.5, 1.5}, {86399.8, 0.2},  // midnight ends it
      {86399.3, 0.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    VirtualClock clk(c.start);
    ScriptConsole con;
    Editor ed(con, clk);
    con.Type("\x1by");
    EXPECT_EQ(ed.Run(), Editor::End::kSaved);
    EXPECT_GE(clk.idled(), c.seconds - 1e-6);
    EXPECT_LE(clk.idled(), c.seconds + Editor::kTurnStep + 1e-6);
  }
}

// A virtual clock whose time of day can be set back.
class AdjustableClock : public VirtualClock {
 public:
  using VirtualClock::VirtualClock;
  double TimeOfDay() override { return VirtualClock::TimeOfDay() - back; }
  double back = 0;
};

TEST_F(SaveTest, ClockGoingBackEndsTheTurning) {
  AdjustableClock clk(43200.0);
  ScriptConsole con;
  Editor ed(con, clk);
  int presents = 0;
  con.onPresent = [&](const Screen&) {
    if (++presents == 3) clk.back = 3600;
  };
  con.Type("\x1by");
  EXPECT_EQ(ed.Run(), Editor::End::kSaved);
  EXPECT_LE(clk.idled(), 3 * Editor::kTurnStep + 1e-6);
}

TEST(ShowProgressTest, States) {
  struct Case {
    int state;
    std::string at50;  // what column 50 shows afterwards
    int after;
  } const cases[] = {
      {1, "|", 1},  {2, "/", 2}, {3, "-", 3},   {4, "\\", 4},    {5, "|", 1},   {42, "|", 1},
      {98, "|", 1}, {0, " ", 0}, {99, " ", 99}, {101, " ", 101}, {-1, " ", -1},
  };
  for (const auto& c : cases) {
    Screen s;
    int state = c.state;
    ShowProgress(s, 6, 15, state);
    EXPECT_EQ(TextAt(s, 6, 50, 1), c.at50) << c.state;
    EXPECT_EQ(state, c.after) << c.state;
    if (c.at50 != " ") {
      EXPECT_EQ(s.At(6, 50).attr, Attr(12, 0));
      // Each mark ends with a line end.
      EXPECT_EQ(s.Row(), 7);
      EXPECT_EQ(s.Col(), 1);
    }
  }
}

TEST(ShowProgressTest, CompletedFollowsTheWritingLine) {
  Screen s;
  s.MoveTo(6, 49);
  s.Write("[|]");
  int state = kProgressDone;
  ShowProgress(s, 6, 15, state);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(TextAt(s, 6, 49, 11), " Completed.");
  EXPECT_EQ(AttrBreak(s, 6, 49, 11, Attr(10, 0)), 0);
  EXPECT_EQ(s.Row(), 7);
}

}  // namespace
}  // namespace vl::test
