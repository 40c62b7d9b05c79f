#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/ansi.h"
#include "tests/support/case_name.h"

namespace vl {
namespace {

std::string Esc(std::string_view body) {
  return "\x1b[" + std::string(body);
}

template <class T>
std::string CaseName(const testing::TestParamInfo<T>& p) {
  return p.param.name;
}

Screen Draw(std::string_view bytes) {
  Screen s;
  AnsiInterpreter ansi(s);
  ansi.Feed(bytes);
  return s;
}

struct TextCase {
  const char* name;
  std::string input;
  std::string row1;  // row 1, trailing blanks removed
  int row;           // cursor afterwards
  int col;
};

class AnsiText : public testing::TestWithParam<TextCase> {};

TEST_P(AnsiText, DrawsAndMoves) {
  const TextCase& c = GetParam();
  Screen s = Draw(c.input);
  EXPECT_EQ(s.RowTrimmed(1), c.row1);
  EXPECT_EQ(s.Row(), c.row);
  EXPECT_EQ(s.Col(), c.col);
}

const TextCase kTextCases[] = {
    {"Plain", "AB", "AB", 1, 3},
    {"EscWithoutBracketIsDropped", "\x1bXA", "XA", 1, 3},
    {"EscEscPrintsTheSecond", "\x1b\x1b[2J", "\x1b[2J", 1, 5},
    {"UnknownFinalIsPrinted", Esc("5;7z") + "A", "zA", 1, 3},
    {"UnknownFinalCrIsRun", "AB" + Esc("3\r") + "C", "CB", 1, 2},
    {"UnknownFinalLfIsRun", "AB" + Esc("3\n") + "C", "AB", 2, 4},
    {"UnknownFinalBsIsRun", "AB" + Esc("\b") + "C", "AC", 1, 3},
    {"EscInsideSequenceIsAGlyph", Esc("3\x1b[1m"), "\x1b[1m", 1, 5},
    {"SpaceEndsSequence", Esc("1 m"), " m", 1, 3},
    {"BackspaceDoesNotErase", "AB\b\b\bC", "CB", 1, 2},
    {"CrGoesToColumnOne", "ABC\rX", "XBC", 1, 2},
    {"LfKeepsColumn", "AB\nC", "AB", 2, 4},
    {"ControlBytesAreGlyphs", "\t\x0c\x01\x1a", "\t\x0c\x01\x1a", 1, 5},
    {"BellDrawsNothing", "A\aB", "AB", 1, 3},
    {"ReportIsIgnored", Esc("6n") + "A", "A", 1, 2},
    {"KeyReassignmentIsIgnored", Esc("65;66p") + Esc("0;68;100;105;114;13p") + "A", "A", 1, 2},
    {"EqualsAndQuestionAreIgnored", Esc("?3;=4H"), "", 3, 4},
    {"ClearToEndOfLine", "ABCDEF" + Esc("1;3H") + Esc("K"), "AB", 1, 3},
    {"ClearToEndOfLineAnyParameter", "ABCDEF" + Esc("1;3H") + Esc("1K"), "AB", 1, 3},
    {"ClearScreenHomes", "ABC\r\nDEF" + Esc("2J"), "", 1, 1},
    {"ClearScreenAnyParameter", "ABC" + Esc("J"), "", 1, 1},
    {"SaveRestore", Esc("5;5H") + Esc("s") + Esc("10;10H") + Esc("u"), "", 5, 5},
    {"RestoreWithoutSaveHomes", Esc("10;10H") + Esc("u"), "", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, AnsiText, testing::ValuesIn(kTextCases), CaseName<TextCase>);

struct MoveCase {
  const char* name;
  std::string input;  // fed after the cursor is put on row 10, column 10
  int row;
  int col;
};

class AnsiMove : public testing::TestWithParam<MoveCase> {};

TEST_P(AnsiMove, ClampsWithoutWrapping) {
  const MoveCase& c = GetParam();
  Screen s = Draw(Esc("10;10H") + c.input);
  EXPECT_EQ(s.Row(), c.row);
  EXPECT_EQ(s.Col(), c.col);
  EXPECT_EQ(s.RowTrimmed(10), "");
}

const MoveCase kMoveCases[] = {
    {"UpMissingIsOne", Esc("A"), 9, 10},
    {"UpZeroIsOne", Esc("0A"), 9, 10},
    {"UpThree", Esc("3A"), 7, 10},
    {"UpStopsAtTop", Esc("50A"), 1, 10},
    {"DownStopsAtBottom", Esc("50B"), 25, 10},
    {"ForwardStopsAtColumn80", Esc("100C"), 10, 80},
    {"ForwardAt80Stays", Esc("80C") + Esc("C"), 10, 80},
    {"BackStopsAtColumn1", Esc("100D"), 10, 1},
    {"BackTwo", Esc("2D"), 10, 8},
    {"CountAbove255Wraps", Esc("1;1H") + Esc("300C"), 1, 45},
    {"CountOf256IsZeroSoOne", Esc("1;1H") + Esc("256C"), 1, 2},
    {"PositionRowColumn", Esc("5;20H"), 5, 20},
    {"PositionWithF", Esc("5;20f"), 5, 20},
    {"PositionMissingIsHome", Esc("H"), 1, 1},
    {"PositionZerosAreOnes", Esc("0;0H"), 1, 1},
    {"PositionMissingRow", Esc(";5H"), 1, 5},
    {"PositionRowOnly", Esc("7H"), 7, 1},
    {"PositionRowAbove25DoesNothing", Esc("26;5H"), 10, 10},
    {"PositionColumnAbove80Is80", Esc("3;81H"), 3, 80},
    {"PositionRowWrapsTo25", Esc("281;2H"), 25, 2},
    {"PositionRowWrapsTo1", Esc("257;2H"), 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, AnsiMove, testing::ValuesIn(kMoveCases), CaseName<MoveCase>);

struct SgrCase {
  const char* params;
  uint8_t before;
  uint8_t after;
};

class AnsiSgr : public testing::TestWithParam<SgrCase> {};

TEST_P(AnsiSgr, SetsAttribute) {
  const SgrCase& c = GetParam();
  Screen s;
  s.SetAttr(c.before);
  AnsiInterpreter ansi(s);
  ansi.Feed(Esc(c.params) + "m");
  EXPECT_EQ(s.Attr(), c.after) << "ESC[" << c.params << "m from " << int(c.before);
}

const SgrCase kSgrCases[] = {
    {"0", 0xFF, 0x07},     {"", 0x1C, 0x07},         {"1", 0x07, 0x0F},       {"5", 0x07, 0x87},
    {"30", 0x0F, 0x08},    {"31", 0x0F, 0x0C},       {"32", 0x00, 0x02},      {"33", 0x00, 0x06},
    {"34", 0x00, 0x01},    {"35", 0x00, 0x05},       {"36", 0x00, 0x03},      {"37", 0x00, 0x07},
    {"40", 0xF7, 0x87},    {"41", 0x07, 0x47},       {"42", 0x07, 0x27},      {"43", 0x07, 0x67},
    {"44", 0x87, 0x97},    {"45", 0x07, 0x57},       {"46", 0x07, 0x37},      {"47", 0x07, 0x77},
    {"4", 0x0F, 0x09},     {"4", 0x47, 0x41},        {"7", 0x8F, 0xF8},       {"7", 0x17, 0x70},
    {"8", 0xCE, 0x88},     {"8", 0x17, 0x00},        {"22", 0x0F, 0x0F},      {"25", 0x87, 0x87},
    {"39;49", 0x1C, 0x1C}, {"38;5;200", 0x07, 0x87}, {"1;31;44", 0x07, 0x1C}, {"0;1", 0x1C, 0x0F},
    {"1;0", 0x07, 0x07},   {"1;", 0x07, 0x07},       {"299", 0x07, 0x67},     {"=1", 0x07, 0x0F},
};

// The same parameters appear from several attributes, so both name a case.
INSTANTIATE_TEST_SUITE_P(Table, AnsiSgr, testing::ValuesIn(kSgrCases),
                         [](const testing::TestParamInfo<SgrCase>& p) {
                           return "Sgr" + test::Identifier(p.param.params) +
                                  test::Hex("From", p.param.before);
                         });

TEST(AnsiInterpreter, GlyphsTakeTheCurrentAttribute) {
  Screen s = Draw(Esc("1;33;44m") + "A" + Esc("0m") + "B");
  EXPECT_EQ(s.At(1, 1), (Cell{'A', 0x1E}));
  EXPECT_EQ(s.At(1, 2), (Cell{'B', 0x07}));
}

TEST(AnsiInterpreter, ClearUsesTheCurrentAttribute) {
  Screen s = Draw("XYZ" + Esc("44m") + Esc("2J"));
  for (int r : {1, 13, 25}) {
    for (int c : {1, 40, 80}) EXPECT_EQ(s.At(r, c), (Cell{' ', 0x17}));
  }
  EXPECT_EQ(s.Attr(), 0x17);
}

TEST(AnsiInterpreter, ClearToEndOfLineUsesTheCurrentAttribute) {
  Screen s = Draw("ABCD" + Esc("2;1H") + "EFGH" + Esc("1;3H") + Esc("41m") + Esc("K"));
  EXPECT_EQ(s.At(1, 2), (Cell{'B', 0x07}));
  EXPECT_EQ(s.At(1, 3), (Cell{' ', 0x47}));
  EXPECT_EQ(s.At(1, 80), (Cell{' ', 0x47}));
  EXPECT_EQ(s.RowTrimmed(2), "EFGH");
}

TEST(AnsiInterpreter, WrapOffKeepsOverwritingColumn80) {
  Screen s = Draw(Esc("=7l") + std::string(81, 'x') + "Y");
  EXPECT_EQ(s.RowText(1), std::string(79, 'x') + "Y");
  EXPECT_EQ(s.RowTrimmed(2), "");
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 80);
}

TEST(AnsiInterpreter, WrapOnAgainWrapsAtOnce) {
  Screen s = Draw(Esc("7l") + Esc("?7h") + std::string(80, 'x'));
  EXPECT_EQ(s.Row(), 2);
  EXPECT_EQ(s.Col(), 1);
}

TEST(AnsiInterpreter, OtherModesLeaveWrapping) {
  Screen s = Draw(Esc("7l") + Esc("=3h") + Esc("25l"));
  EXPECT_FALSE(s.Wrap());
  Screen t = Draw(Esc("=0h") + Esc("1l"));
  EXPECT_TRUE(t.Wrap());
}

TEST(AnsiInterpreter, BellRings) {
  Screen s = Draw("\a" + Esc("\a"));
  EXPECT_EQ(s.bells(), 2);
  EXPECT_EQ(s.RowTrimmed(1), "");
}

TEST(AnsiInterpreter, ThreeHundredParametersAreParsedAndCapped) {
  std::string many;
  for (int i = 0; i < 299; ++i) many += "1;";
  // Only the first parameters count; the 300th (red) is past the cap.
  Screen s = Draw(Esc(many + "31m") + "A");
  EXPECT_EQ(s.At(1, 1), (Cell{'A', 0x0F}));

  std::string pos = "5;6";
  for (int i = 0; i < 298; ++i) pos += ";99999";
  Screen t = Draw(Esc(pos + "H") + "B");
  EXPECT_EQ(t.At(5, 6).ch, 'B');
}

TEST(AnsiInterpreter, HugeParameterStaysInRange) {
  Screen s = Draw(Esc(std::string(5000, '9') + "B"));
  EXPECT_GE(s.Row(), 1);
  EXPECT_LE(s.Row(), 25);
  Screen t = Draw(Esc(std::string(100000, ';') + "m") + "A");
  EXPECT_EQ(t.At(1, 1), (Cell{'A', 0x07}));
}

TEST(AnsiInterpreter, MissingFinalWaitsForMoreBytes) {
  Screen s;
  AnsiInterpreter ansi(s);
  ansi.Feed(Esc("1;31"));
  EXPECT_EQ(s.RowTrimmed(1), "");
  EXPECT_EQ(s.Attr(), 0x07);
  ansi.Feed("mA");
  EXPECT_EQ(s.At(1, 1), (Cell{'A', 0x0C}));
}

TEST(AnsiInterpreter, TrailingEscapeWaits) {
  Screen s;
  AnsiInterpreter ansi(s);
  ansi.Feed("A\x1b");
  EXPECT_EQ(s.RowTrimmed(1), "A");
  ansi.Feed("[2J");
  EXPECT_EQ(s.RowTrimmed(1), "");
}

// The same stream, however it is cut, draws the same screen.
TEST(AnsiInterpreter, SplitInputParsesTheSame) {
  std::vector<std::string> streams;
  for (const TextCase& c : kTextCases) streams.push_back(c.input);
  for (const MoveCase& c : kMoveCases) streams.push_back(Esc("10;10H") + c.input + "*");
  for (const SgrCase& c : kSgrCases) streams.push_back(Esc(c.params) + "m#");
  streams.push_back(Esc("2J") + Esc("1;37;44m") + "\xc9\xcd\xcd\xbb\r\n" + Esc("5C") +
                    Esc("0;5;31m") + "Hi" + Esc("s") + Esc("24;79H") + "xyz" + Esc("u") + "!" +
                    Esc("K") + "\x1b" + "Q" + Esc("7l") + std::string(90, '-'));
  for (const std::string& in : streams) {
    Screen whole = Draw(in);
    for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      Screen cut;
      AnsiInterpreter ansi(cut);
      for (size_t i = 0; i < in.size(); i += step) ansi.Feed(std::string_view(in).substr(i, step));
      EXPECT_TRUE(cut.SameCells(whole))
          << "step " << step << " input " << testing::PrintToString(in);
      EXPECT_EQ(cut.Attr(), whole.Attr());
      EXPECT_EQ(cut.Wrap(), whole.Wrap());
    }
    // Byte by byte: the runs of plain text drawn whole draw the same.
    Screen bytes;
    AnsiInterpreter ansi(bytes);
    for (char c : in) ansi.Feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(bytes.SameCells(whole)) << "input " << testing::PrintToString(in);
    EXPECT_EQ(bytes.Attr(), whole.Attr());
  }
}

struct TypeCase {
  const char* name;
  std::string input;
  std::string row1;
  bool open;  // Feed's answer
};

class TypeWriterTable : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeWriterTable, ShowsWhatTypeShowed) {
  const TypeCase& c = GetParam();
  Screen s;
  TypeWriter type(s);
  EXPECT_EQ(type.Feed(c.input), c.open);
  EXPECT_EQ(s.RowTrimmed(1), c.row1);
}

const TypeCase kTypeCases[] = {
    {"StopsAtCtrlZ",
     "AB\x1a"
     "CD",
     "AB", false},
    {"SauceStaysHidden", std::string("Hi\x1aSAUCE00Title") + std::string(100, '\0'), "Hi", false},
    {"NoCtrlZ", "AB", "AB", true},
    {"TabFromStart", "\tX", "        X", true},
    {"TabToNextStop", "ABC\tX", "ABC     X", true},
    {"TabAtStopGoesFullWay", "ABCDEFGH\tX", "ABCDEFGH        X", true},
    // DOS counts the escape sequence's bytes as columns: "[1mA" are four.
    {"TabCountsEscapeBytes", Esc("1m") + "A\tX", "A    X", true},
    {"TabAfterCrStartsAgain", "ABCDEFGHIJ\r\tX", "        XJ", true},
    {"BackspaceCountsDown", "ABCDEFGHI\b\tX", "ABCDEFGH        X", true},
    {"ControlGlyphsDoNotCount", "\x01\x02\tX", "\x01\x02        X", true},
    {"HighBytesCount", "\xb0\xb1\xb2\tX", "\xb0\xb1\xb2     X", true},
    {"TabEndsASequenceAsText", Esc("1\t") + "X", "      X", true},
    // Runs longer than the eight bytes judged at once, the stop at each place.
    {"LongRunControlGlyphsDoNotCount",
     "\x01"
     "ABCDEFGH\x02IJKLMN\tX",
     "\x01"
     "ABCDEFGH\x02IJKLMN  X",
     true},
    {"LongRunHighBytesCount", "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\tX",
     "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8       X", true},
    {"LongRunEscapesCount", Esc("1;31m") + Esc("44m") + "AB\tX", "AB    X", true},
    {"LongRunStopsAtCtrlZ", "ABCDEFGHIJKLM\x1aNOP", "ABCDEFGHIJKLM", false},
    {"LongRunBackspaceInSecondWord", "ABCDEFGHIJK\bLMNOPQRSTUV\tX", "ABCDEFGHIJLMNOPQRSTUV   X",
     true},
    {"LongRunCrInFirstWord", "ABC\rDEFGHIJKLMNOP\tX", "DEFGHIJKLMNOP   X", true},
    {"LongRunLineEndEndsTheGlyphs", "ABCDEFGHIJ\nKLMN", "ABCDEFGHIJ", true},
    {"LongRunBellRingsNotDrawn", "ABCDEFGHI\aJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", true},
};

INSTANTIATE_TEST_SUITE_P(Table, TypeWriterTable, testing::ValuesIn(kTypeCases), CaseName<TypeCase>);

TEST(TypeWriter, IgnoresEverythingAfterCtrlZ) {
  Screen s;
  TypeWriter type(s);
  EXPECT_FALSE(type.Feed("A\x1a"));
  EXPECT_FALSE(type.Feed(Esc("2J") + "B"));
  EXPECT_EQ(s.RowTrimmed(1), "A");
}

TEST(TypeWriter, LineFeedKeepsDosColumn) {
  Screen s;
  TypeWriter type(s);
  type.Feed("ABC\n\tX");
  EXPECT_EQ(s.RowTrimmed(2), "        X");
}

TEST(TypeWriter, SequenceAcrossCallsStillRuns) {
  Screen s;
  TypeWriter type(s);
  EXPECT_TRUE(type.Feed("\x1b[1;3"));
  EXPECT_TRUE(type.Feed("1mR"));
  EXPECT_EQ(s.At(1, 1), (Cell{'R', 0x0C}));
}

}  // namespace
}  // namespace vl
