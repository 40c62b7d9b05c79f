// VOUCHLN.HIS records: their bytes, the reading of a whole file (torn,
// damaged, doubled), and what the limits make of them.
#include "door/limits/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

constexpr int64_t kNoon = 787492800;  // 12-15-1994 12:00:00 UTC
constexpr int64_t kDay = 86400;

HistoryRecord Rec(uint64_t id, int64_t time, std::string number = "5551234",
                  DialOutcome outcome = DialOutcome::kUnderWay, int32_t user = 2,
                  std::string name = "JOHN DOE") {
  return {id, time, std::move(number), outcome, user, std::move(name)};
}

std::vector<uint8_t> FileOf(const std::vector<HistoryRecord>& records) {
  std::vector<uint8_t> bytes;
  for (const HistoryRecord& r : records) {
    HistoryBytes b = EncodeRecord(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

uint64_t Le(const HistoryBytes& b, size_t off, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
  return v;
}

TEST(HistoryRecord, FieldsAtTheirOffsetsLittleEndian) {
  const HistoryRecord r =
      Rec(0x0102030405060708u, kNoon, "5551234", DialOutcome::kNoAnswer, -2, "Mary Smith");
  const HistoryBytes b = EncodeRecord(r);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), std::string("VLH\x01", 4));
  EXPECT_EQ(Le(b, 4, 8), 0x0102030405060708u);
  EXPECT_EQ(b[4], 0x08);
  EXPECT_EQ(Le(b, 12, 8), static_cast<uint64_t>(kNoon));
  EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 27), "5551234");
  EXPECT_EQ(b[27], 4);
  EXPECT_EQ(Le(b, 28, 4), 0xFFFFFFFEu);
  EXPECT_EQ(b[32], 10);
  EXPECT_EQ(std::string(b.begin() + 33, b.begin() + 43), "Mary Smith");
  for (size_t i = 43; i < 60; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(HistoryRecord, DecodesWhatWasEncoded) {
  const HistoryRecord cases[] = {
      Rec(1, kNoon),
      Rec(~0ull, -1, "0000000", DialOutcome::kVerified, 0, ""),
      Rec(7, kNoon, "9999999", DialOutcome::kWrongPassword, 2147483647,
          "\x80\xE1 \xFF name with CP437"),
      Rec(8, kNoon, "1234567", DialOutcome::kNoAnswer, -2147483647 - 1, std::string(25, 'X')),
  };
  for (const HistoryRecord& r : cases) {
    HistoryBytes b = EncodeRecord(r);
    std::optional<HistoryRecord> back = DecodeRecord(b);
    ASSERT_TRUE(back.has_value()) << r.userName;
    EXPECT_EQ(*back, r) << r.userName;
  }
}

TEST(HistoryRecord, ANameLongerThanTheFieldIsCut) {
  HistoryRecord r = Rec(1, kNoon, "5551234", DialOutcome::kUnderWay, 2, std::string(30, 'N'));
  std::optional<HistoryRecord> back = DecodeRecord(EncodeRecord(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->userName, std::string(25, 'N'));
}

// Any one byte changed, the record is no record: it can never be read as
// another number, time or user.
TEST(HistoryRecord, EveryByteIsChecked) {
  const HistoryBytes good = EncodeRecord(Rec(42, kNoon));
  for (size_t i = 0; i < kHistoryRecordSize; ++i) {
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      HistoryBytes b = good;
      b[i] ^= flip;
      EXPECT_FALSE(DecodeRecord(b).has_value()) << "byte " << i << " ^ " << int(flip);
    }
  }
  HistoryBytes zero{};
  EXPECT_FALSE(DecodeRecord(zero).has_value());
}

TEST(HistoryRecord, TheCheckIsCrc32) {
  const std::string text = "123456789";
  EXPECT_EQ(HistoryCrc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
            0xCBF43926u);
  const HistoryBytes b = EncodeRecord(Rec(5, kNoon));
  EXPECT_EQ(Le(b, 60, 4), HistoryCrc32(std::span(b).first(60)));
}

// Bytes the door never writes, though their check is right.
TEST(HistoryRecord, FieldsOutsideTheirRangeAreUnsound) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"outcome 0", 27, 0},
      {"outcome 5", 27, 5},
      {"name length 26", 32, 26},
      {"a letter in the number", 23, 'A'},
      {"format 2", 3, 2},
      {"a byte after the name", 33 + 8, 'X'},
      {"the last byte after the name", 57, 1},
      {"the zero bytes", 58, 1},
  };
  for (const Case& c : cases) {
    HistoryBytes b = EncodeRecord(Rec(3, kNoon));
    b[c.at] = c.value;
    const uint32_t crc = HistoryCrc32(std::span(b).first(60));
    for (size_t i = 0; i < 4; ++i) b[60 + i] = static_cast<uint8_t>(crc >> (8 * i));
    EXPECT_FALSE(DecodeRecord(b).has_value()) << c.what;
  }
}

TEST(HistoryFile, ATornLastRecordIsSkippedAtEveryByte) {
  const std::vector<HistoryRecord> records = {
      Rec(1, kNoon, "5551111"), Rec(2, kNoon + 1, "5552222"), Rec(3, kNoon + 2, "5553333")};
  const std::vector<uint8_t> whole = FileOf(records);
  for (size_t cut = 0; cut < kHistoryRecordSize; ++cut) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + 2 * kHistoryRecordSize + cut);
    HistoryContents c = DecodeHistory(bytes);
    ASSERT_EQ(c.records.size(), 2u) << cut;
    EXPECT_EQ(c.records[0], records[0]) << cut;
    EXPECT_EQ(c.records[1], records[1]) << cut;
    EXPECT_EQ(c.tornBytes, static_cast<int64_t>(cut));
    EXPECT_EQ(c.wholeBytes, static_cast<int64_t>(2 * kHistoryRecordSize));
    EXPECT_EQ(c.unsound, 0u);
  }
  HistoryContents all = DecodeHistory(whole);
  EXPECT_EQ(all.records, records);
  EXPECT_EQ(all.tornBytes, 0);
}

TEST(HistoryFile, DamagedAndDoubledRecordsAreSkippedTheRestKept) {
  std::vector<uint8_t> bytes = FileOf({Rec(1, kNoon, "5551111"), Rec(2, kNoon, "5552222"),
                                       Rec(3, kNoon, "5553333"), Rec(1, kNoon, "5551111")});
  bytes[kHistoryRecordSize + 20] = '9';  // record 2's number, its check now wrong
  HistoryContents c = DecodeHistory(bytes);
  ASSERT_EQ(c.records.size(), 2u);
  EXPECT_EQ(c.records[0].number, "5551111");
  EXPECT_EQ(c.records[1].number, "5553333");
  EXPECT_EQ(c.unsound, 1u);
  EXPECT_EQ(c.repeated, 1u);
  EXPECT_TRUE(DecodeHistory({}).records.empty());
}

TEST(HistoryFile, SameUserByNumberAndNameCaseBlind) {
  const HistoryRecord r = Rec(1, kNoon, "5551234", DialOutcome::kUnderWay, 2, "John Doe");
  EXPECT_TRUE(SameUser(r, 2, "JOHN DOE"));
  EXPECT_TRUE(SameUser(r, 2, "john doe"));
  EXPECT_FALSE(SameUser(r, 3, "JOHN DOE"));
  EXPECT_FALSE(SameUser(r, 2, "JOHN DOE2"));
  // Only a-z fold, as everywhere in the door.
  const HistoryRecord accented = Rec(1, kNoon, "5551234", DialOutcome::kUnderWay, 2, "\x84");
  EXPECT_FALSE(SameUser(accented, 2, "\x8E"));
  // The record holds 25 bytes of a longer name; the caller's is cut alike.
  const HistoryRecord cut =
      Rec(1, kNoon, "5551234", DialOutcome::kUnderWay, 2, std::string(25, 'A'));
  EXPECT_TRUE(SameUser(cut, 2, std::string(30, 'A')));
}

const HistoryCaller kJohn{"5551234", 2, "JOHN DOE"};

TEST(LimitsReached, EachLimitReachedAtItsCountAndReleasedAtItsPeriodsEnd) {
  struct Case {
    const char* what;
    const char* dial;    // "" none
    const char* caller;  // "" none
    std::vector<HistoryRecord> records;
    int64_t now;
    std::vector<LimitKind> reached;
    std::vector<int64_t> until;
  };
  using enum LimitKind;
  using enum DialOutcome;
  const std::vector<HistoryRecord> three = {Rec(1, kNoon), Rec(2, kNoon + 60), Rec(3, kNoon + 120)};
  const Case cases[] = {
      {"two of three", "3 per 24h", "", {Rec(1, kNoon), Rec(2, kNoon + 60)}, kNoon + 120, {}, {}},
      {"three of three", "3 per 24h", "", three, kNoon + 180, {kDial}, {kNoon + kDay}},
      {"a second before the first runs out",
       "3 per 24h",
       "",
       three,
       kNoon + kDay - 1,
       {kDial},
       {kNoon + kDay}},
      {"released when the first runs out", "3 per 24h", "", three, kNoon + kDay, {}, {}},
      {"five of three: freed when the third oldest runs out",
       "3 per 24h",
       "",
       {Rec(1, kNoon), Rec(2, kNoon + 60), Rec(3, kNoon + 120), Rec(4, kNoon + 180),
        Rec(5, kNoon + 240)},
       kNoon + 300,
       {kDial},
       {kNoon + 120 + kDay}},
      {"in file order or not",
       "2 per 10m",
       "",
       {Rec(1, kNoon + 300), Rec(2, kNoon), Rec(3, kNoon + 100)},
       kNoon + 400,
       {kDial},
       {kNoon + 100 + 600}},
      {"other numbers do not count",
       "3 per 24h",
       "",
       {Rec(1, kNoon, "5551235"), Rec(2, kNoon, "5551235"), Rec(3, kNoon, "5551235")},
       kNoon + 60,
       {},
       {}},
      {"every outcome rings the number",
       "3 per 24h",
       "",
       {Rec(1, kNoon, "5551234", kVerified), Rec(2, kNoon, "5551234", kNoAnswer),
        Rec(3, kNoon, "5551234", kWrongPassword)},
       kNoon + 60,
       {kDial},
       {kNoon + kDay}},
      {"every caller counts for the number",
       "2 per 24h",
       "",
       {Rec(1, kNoon, "5551234", kUnderWay, 7, "A"), Rec(2, kNoon, "5551234", kUnderWay, 8, "B")},
       kNoon + 60,
       {kDial},
       {kNoon + kDay}},
      {"a clock set back: a record from the future counts",
       "1 per 24h",
       "",
       {Rec(1, kNoon + 3600)},
       kNoon,
       {kDial},
       {kNoon + 3600 + kDay}},
      {"caller: unverified calls of the user",
       "",
       "2 per 7d",
       {Rec(1, kNoon, "5550001"), Rec(2, kNoon + 60, "5550002")},
       kNoon + 120,
       {kCaller},
       {kNoon + 7 * kDay}},
      {"caller: released at the period's end",
       "",
       "2 per 7d",
       {Rec(1, kNoon, "5550001"), Rec(2, kNoon + 60, "5550002")},
       kNoon + 7 * kDay,
       {},
       {}},
      {"caller: a verified call does not count",
       "",
       "2 per 7d",
       {Rec(1, kNoon, "5550001"), Rec(2, kNoon + 60, "5550002", kVerified)},
       kNoon + 120,
       {},
       {}},
      {"caller: another user does not count",
       "",
       "2 per 7d",
       {Rec(1, kNoon, "5550001", kUnderWay, 3, "JOHN DOE"),
        Rec(2, kNoon, "5550002", kUnderWay, 2, "JANE DOE")},
       kNoon + 60,
       {},
       {}},
      {"caller: the same user by name case",
       "",
       "2 per 7d",
       {Rec(1, kNoon, "5550001", kNoAnswer, 2, "john doe"),
        Rec(2, kNoon, "5550002", kWrongPassword, 2, "John Doe")},
       kNoon + 60,
       {kCaller},
       {kNoon + 7 * kDay}},
      {"both at once, the dial limit first",
       "2 per 24h",
       "2 per 7d",
       {Rec(1, kNoon), Rec(2, kNoon + 60)},
       kNoon + 120,
       {kDial, kCaller},
       {kNoon + kDay, kNoon + 7 * kDay}},
      {"both set, only the caller's reached",
       "3 per 24h",
       "2 per 7d",
       {Rec(1, kNoon, "5550001"), Rec(2, kNoon, "5551234")},
       kNoon + 60,
       {kCaller},
       {kNoon + 7 * kDay}},
      {"both set, the dial limit released first",
       "2 per 24h",
       "2 per 7d",
       {Rec(1, kNoon), Rec(2, kNoon + 60)},
       kNoon + kDay,
       {kCaller},
       {kNoon + 7 * kDay}},
  };
  for (const Case& c : cases) {
    LimitSettings limits;
    if (*c.dial) limits.dial = ParseLimit(c.dial);
    if (*c.caller) limits.caller = ParseLimit(c.caller);
    std::vector<LimitReached> got = LimitsReached(limits, c.records, kJohn, c.now);
    ASSERT_EQ(got.size(), c.reached.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.reached[i]) << c.what;
      EXPECT_EQ(got[i].until, c.until[i]) << c.what;
      EXPECT_EQ(got[i].limit, got[i].kind == kDial ? *limits.dial : *limits.caller) << c.what;
    }
  }
}

TEST(LimitsReached, CountsWhatIsCounted) {
  LimitSettings limits{ParseLimit("2 per 24h"), ParseLimit("1 per 7d")};
  std::vector<LimitReached> got =
      LimitsReached(limits,
                    std::vector<HistoryRecord>{Rec(1, kNoon), Rec(2, kNoon + 1), Rec(3, kNoon + 2),
                                               Rec(4, kNoon - 2 * kDay)},
                    kJohn, kNoon + 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].counted, 3);
  EXPECT_EQ(got[1].counted, 4);
  EXPECT_EQ(got[1].until, kNoon + 2 + 7 * kDay);
}

TEST(StillCounts, ByTheLimitsInEffect) {
  LimitSettings dial{ParseLimit("3 per 24h"), std::nullopt};
  LimitSettings both{ParseLimit("3 per 24h"), ParseLimit("5 per 7d")};
  const HistoryRecord r = Rec(1, kNoon);
  EXPECT_TRUE(StillCounts(dial, r, kNoon + kDay - 1));
  EXPECT_FALSE(StillCounts(dial, r, kNoon + kDay));
  EXPECT_TRUE(StillCounts(both, r, kNoon + kDay));
  EXPECT_FALSE(StillCounts(both, r, kNoon + 7 * kDay));
  EXPECT_FALSE(StillCounts(LimitSettings{}, r, kNoon));
}

}  // namespace
}  // namespace vl
