/*
 * Feeds terminal bytes with made-up times to KeyDecoder and compares the keys that come out, so no
 * test sleeps. Feed takes bytes and their arrival time, Next gives one key or an empty string, and
 * Deadline tells when unfinished input will be settled. A table of byte strings runs twice, once
 * fed whole and once byte by byte, and both runs must give the same keys. The single tests below
 * it cover timing and the limits on stored input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/keyboard.h"

namespace vl {
namespace {

using Keys = std::vector<std::string>;

const std::string kEscKey = "\x1b";
std::string Ext(uint8_t code) {
  return ExtendedKey(code);
}

Keys Drain(KeyDecoder& d, double now) {
  Keys out;
  // An empty string means nothing is ready at this time, though an unfinished sequence may still
  // be waiting.
  for (std::string k = d.Next(now); !k.empty(); k = d.Next(now)) out.push_back(k);
  return out;
}

// Everything fed at t=0, then read once a late time has resolved any
// waiting ESC.
Keys Decode(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0.0);
  Keys out = Drain(d, 0.0);
  // One second is well past the ESC delay, so a sequence cut short is settled here: "\x1b["
  // becomes ESC and "[".
  Keys late = Drain(d, 1.0);
  out.insert(out.end(), late.begin(), late.end());
  return out;
}

struct KeyCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::string bytes;
  Keys keys;
};

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Decodes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

// Byte by byte, and with the bytes a little apart (less than the ESC delay),
// the keys are the same.
TEST_P(KeyTable, SplitInputDecodesTheSame) {
  const KeyCase& c = GetParam();
  KeyDecoder d;
  Keys got;
  double t = 100.0;
  for (char b : c.bytes) {
    d.Feed(static_cast<uint8_t>(b), t);
    // Drained after each byte, so a decoder that gave up ESC too early would show it as a key of
    // its own.
    Keys k = Drain(d, t);
    got.insert(got.end(), k.begin(), k.end());
    // The delay restarts with each byte. The six bytes of "\x1b[200~" span five gaps, 5/3 of the
    // delay in total, and must still be read as one sequence.
    t += KeyDecoder::kEscapeDelay / 3;
  }
  Keys late = Drain(d, t + 1.0);
  got.insert(got.end(), late.begin(), late.end());
  EXPECT_EQ(got, c.keys) << testing::PrintToString(c.bytes);
}

// Complete but unknown sequences vanish whole, while unfinished ones starting with ESC come out as
// separate keys. Modifiers are ignored, so Ctrl-Up is Up. UTF-8 becomes one CP437 byte, or nothing
// if it is malformed or has no match. Some literals are split before "a" because the hex escape
// would otherwise take it as another digit.
const KeyCase kKeyCases[] = {
    {"Letter", "a", {"a"}},
    {"Text", "Hi!", {"H", "i", "!"}},
    {"DeleteIsBackspace", "\x7f", {"\b"}},
    {"BackspaceStays", "\b", {"\b"}},
    {"CrStays", "\r", {"\r"}},
    {"LfStays", "\n", {"\n"}},
    {"CtrlCIsAKey", "\x03", {"\x03"}},
    {"NulIsCtrlAt", std::string(1, '\0'), {Ext(3)}},
    {"Up", "\x1b[A", {Ext(scan_code::kUp)}},
    {"Down", "\x1b[B", {Ext(scan_code::kDown)}},
    {"Right", "\x1b[C", {Ext(scan_code::kRight)}},
    {"Left", "\x1b[D", {Ext(scan_code::kLeft)}},
    {"AppUp", "\x1bOA", {Ext(scan_code::kUp)}},
    {"AppDown", "\x1bOB", {Ext(scan_code::kDown)}},
    {"AppRight", "\x1bOC", {Ext(scan_code::kRight)}},
    {"AppLeft", "\x1bOD", {Ext(scan_code::kLeft)}},
    {"HomeLetter", "\x1b[H", {Ext(scan_code::kHome)}},
    {"EndLetter", "\x1b[F", {Ext(scan_code::kEnd)}},
    {"AppHome", "\x1bOH", {Ext(scan_code::kHome)}},
    {"AppEnd", "\x1bOF", {Ext(scan_code::kEnd)}},
    {"Home1", "\x1b[1~", {Ext(scan_code::kHome)}},
    {"Ins", "\x1b[2~", {Ext(scan_code::kIns)}},
    {"Del", "\x1b[3~", {Ext(scan_code::kDel)}},
    {"End4", "\x1b[4~", {Ext(scan_code::kEnd)}},
    {"PgUp", "\x1b[5~", {Ext(scan_code::kPgUp)}},
    {"PgDn", "\x1b[6~", {Ext(scan_code::kPgDn)}},
    {"Home7", "\x1b[7~", {Ext(scan_code::kHome)}},
    {"End8", "\x1b[8~", {Ext(scan_code::kEnd)}},
    {"F1", "\x1bOP", {Ext(59)}},
    {"F2", "\x1bOQ", {Ext(60)}},
    {"F3", "\x1bOR", {Ext(61)}},
    {"F4", "\x1bOS", {Ext(62)}},
    {"F1Tilde", "\x1b[11~", {Ext(59)}},
    {"F4Tilde", "\x1b[14~", {Ext(62)}},
    {"F5", "\x1b[15~", {Ext(63)}},
    {"F6", "\x1b[17~", {Ext(64)}},
    {"F7", "\x1b[18~", {Ext(65)}},
    {"F8", "\x1b[19~", {Ext(66)}},
    {"F9", "\x1b[20~", {Ext(67)}},
    {"F10", "\x1b[21~", {Ext(scan_code::kF10)}},
    {"F11", "\x1b[23~", {Ext(scan_code::kF11)}},
    {"F12", "\x1b[24~", {Ext(scan_code::kF12)}},
    {"LinuxF1", "\x1b[[A", {Ext(59)}},
    {"LinuxF5", "\x1b[[E", {Ext(63)}},
    {"CtrlUpIsUp", "\x1b[1;5A", {Ext(scan_code::kUp)}},
    {"ShiftDelIsDel", "\x1b[3;2~", {Ext(scan_code::kDel)}},
    {"ShiftF1IsF1", "\x1b[1;2P", {Ext(59)}},
    {"CtrlF5IsF5", "\x1b[15;5~", {Ext(63)}},
    {"AppModifiedUp", "\x1bO5A", {Ext(scan_code::kUp)}},
    {"Keypad0", "\x1bOp", {"0"}},
    {"Keypad2", "\x1bOr", {"2"}},
    {"Keypad8", "\x1bOx", {"8"}},
    {"Keypad9", "\x1bOy", {"9"}},
    {"KeypadPlus", "\x1bOk", {"+"}},
    {"KeypadSlash", "\x1bOo", {"/"}},
    {"KeypadEnter", "\x1bOM", {"\r"}},
    {"UnknownTildeDropped", "\x1b[99~x", {"x"}},
    {"UnknownFinalDropped", "\x1b[Zx", {"x"}},
    {"DeviceReportDropped", "\x1b[?1;2cx", {"x"}},
    {"UnknownSs3Dropped", "\x1bOzx", {"x"}},
    {"PasteMarkersDropped", "\x1b[200~hi\x1b[201~", {"h", "i"}},
    {"ControlInsideBreaksSequence", "\x1b[1\x03", {"\x03"}},
    {"LoneEsc", "\x1b", {kEscKey}},
    {"EscEsc", "\x1b\x1b", {kEscKey, kEscKey}},
    {"EscThenSequence", "\x1b\x1b[A", {kEscKey, Ext(scan_code::kUp)}},
    {"AltLetter", "\x1bx", {kEscKey, "x"}},
    {"EscBracketAlone", "\x1b[", {kEscKey, "["}},
    {"EscOAlone", "\x1bO", {kEscKey, "O"}},
    {"TwoKeys", "\x1b[A\x1b[B", {Ext(scan_code::kUp), Ext(scan_code::kDown)}},
    {"Utf8Accent", "\xc3\xa9", {"\x82"}},
    {"Utf8Shade", "\xe2\x96\x91", {"\xb0"}},
    {"Utf8Smiley", "\xe2\x98\xba", {"\x01"}},
    {"Utf8NoBreakSpace", "\xc2\xa0", {"\xff"}},
    {"Utf8UnmappableDropped", "\xe2\x82\xac!", {"!"}},
    {"Utf8FourByteDropped", "\xf0\x9f\x98\x80!", {"!"}},
    {"StrayContinuationDropped",
     "\x80\xbf"
     "a",
     {"a"}},
    {"BrokenLeadDropped",
     "\xc3"
     "a",
     {"a"}},
    {"OverlongDropped", "\xc0\xaf\xe0\x80\xaf!", {"!"}},
    {"SurrogateDropped", "\xed\xa0\x80!", {"!"}},
    {"TruncatedAtEndDropped", "a\xe2\x96", {"a"}},
};

INSTANTIATE_TEST_SUITE_P(Table, KeyTable, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& p) { return p.param.name; });

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  // A negative deadline means nothing is waiting.
  EXPECT_LT(d.Deadline(), 0);
  d.Feed(0x1b, 10.0);
  EXPECT_EQ(d.Next(10.0), "");
  EXPECT_DOUBLE_EQ(d.Deadline(), 10.0 + KeyDecoder::kEscapeDelay);
  EXPECT_EQ(d.Next(10.0 + KeyDecoder::kEscapeDelay * 0.9), "");
  // The deadline itself already counts as late: ESC comes out at exactly that time.
  EXPECT_EQ(d.Next(d.Deadline()), kEscKey);
  EXPECT_LT(d.Deadline(), 0);
  EXPECT_EQ(d.Next(20.0), "");
}

TEST(KeyDecoder, DelayCountsFromTheLatestByte) {
  KeyDecoder d;
  d.Feed(0x1b, 0.0);
  d.Feed('[', 0.02);
  // The "[" moved the deadline from 0 + delay to 0.02 + delay. The steps of 0.02 used here must
  // stay below kEscapeDelay.
  EXPECT_DOUBLE_EQ(d.Deadline(), 0.02 + KeyDecoder::kEscapeDelay);
  EXPECT_EQ(d.Next(0.03), "");
  d.Feed('A', 0.04);
  EXPECT_EQ(d.Next(0.04), Ext(scan_code::kUp));
}

TEST(KeyDecoder, BytesAfterTheDelayAreKeysOfTheirOwn) {
  KeyDecoder d;
  d.Feed(0x1b, 0.0);
  // No Next call comes in between, so Feed itself must settle the old ESC from the new time before
  // it takes these bytes; otherwise they would make Up.
  d.Feed("[A", 1.0);
  EXPECT_EQ(Drain(d, 1.0), (Keys{kEscKey, "[", "A"}));
}

TEST(KeyDecoder, KeysBeforeAPendingEscComeAtOnce) {
  KeyDecoder d;
  d.Feed("ab\x1b", 0.0);
  // The waiting ESC holds back only itself, not the finished keys ahead of it.
  EXPECT_EQ(Drain(d, 0.0), (Keys{"a", "b"}));
  EXPECT_GE(d.Deadline(), 0);
  EXPECT_EQ(Drain(d, 0.5), (Keys{kEscKey}));
}

TEST(KeyDecoder, NothingPendingMeansNoDeadline) {
  KeyDecoder d;
  d.Feed("\x1b[A", 0.0);
  // A finished key sets no deadline even before it is taken, so a caller has to try Next before it
  // waits on the deadline.
  EXPECT_LT(d.Deadline(), 0);
  EXPECT_EQ(d.Next(0.0), Ext(scan_code::kUp));
  d.Feed("\xc3", 0.0);
  EXPECT_GE(d.Deadline(), 0);  // half a character waits too
  // Unlike ESC, half a character does not turn into a key when its time is up; it is dropped and
  // the deadline goes with it.
  EXPECT_EQ(d.Next(1.0), "");
  EXPECT_LT(d.Deadline(), 0);
}

TEST(KeyDecoder, OverlongSequenceIsDroppedAndStateStaysSmall) {
  KeyDecoder d;
  // A sequence of 1002 bytes with no final byte; the decoder must give up on it rather than store
  // it without limit.
  d.Feed("\x1b[" + std::string(1000, '1'), 0.0);
  Keys k = Drain(d, 0.0);
  EXPECT_LT(k.size(), 1000u);
  d.Feed("A", 0.0);
  Keys rest = Drain(d, 1.0);
  // The late "A" must not complete the abandoned sequence as an Up key.
  for (const std::string& key : rest) EXPECT_NE(key, Ext(scan_code::kUp));
  EXPECT_LT(d.Deadline(), 0);
  // A fresh sequence must decode normally, which shows that nothing of the long one is left.
  d.Feed("\x1b[B", 2.0);
  EXPECT_EQ(d.Next(2.0), Ext(scan_code::kDown));
}

TEST(KeyDecoder, KeyBufferIsBounded) {
  KeyDecoder d;
  d.Feed(std::string(100000, 'x'), 0.0);
  Keys k = Drain(d, 0.0);
  // Pins only a range: more than 15 keys are kept, but not the whole flood. The exact limit may
  // change.
  EXPECT_GT(k.size(), 15u);
  EXPECT_LT(k.size(), 100000u);
  // Once drained, the buffer has room again and takes new keys.
  d.Feed("y", 0.0);
  EXPECT_EQ(d.Next(0.0), "y");
}

}  // namespace
}  // namespace vl
