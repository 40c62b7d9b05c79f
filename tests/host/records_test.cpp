// The host's records read directly: length-prefixed strings, the account
// profile, CONFIG.SL2's fields at their offsets, and how far USER.SL2 reaches.
#include "door/host/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/host/host_config.h"
#include "door/host/user_file.h"

namespace vl {
namespace {

TEST(HostString, LengthByteThenTheText) {
  const struct {
    const char* what;
    std::vector<uint8_t> field;
    std::string text;
  } cases[] = {
      {"length 0", {0x00, 'A', 'B'}, ""},
      {"padding after the text ignored", {0x03, 'A', 'B', 'C', 'D', 'E'}, "ABC"},
      {"whole field", {0x02, 'A', 'B'}, "AB"},
      {"length past the field gives what is there", {0x05, 'A', 'B'}, "AB"},
      {"only the length byte", {0x07}, ""},
      {"code page 437 bytes and NUL kept", {0x03, 0x8E, 0x00, 0xE1}, std::string("\x8E\0\xE1", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(PascalToString(c.field), c.text) << c.what;
}

TEST(HostString, TheNameFieldHoldsAtMostTwentyFiveCharacters) {
  UserRecord u;
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  u.bytes[17] = 30;
  for (size_t i = 0; i < name.size(); ++i) u.bytes[18 + i] = static_cast<uint8_t>(name[i]);
  EXPECT_EQ(u.UserName(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST(HostString, WrittenAsLengthTextAndZeros) {
  const struct {
    size_t width;
    std::string text;
    std::vector<uint8_t> field;
  } cases[] = {
      {5, "AB", {0x02, 'A', 'B', 0x00, 0x00}},
      {3, "", {0x00, 0x00, 0x00}},
      {3, "ABCD", {0x02, 'A', 'B'}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> field(c.width, 0xEE);
    StringToPascal(field, c.text);
    EXPECT_EQ(field, c.field) << c.text;
  }
}

// A profile: four raw bytes, access 10/5, ratio 3, 60 minutes, extra -1.
const std::vector<uint8_t> kProfileBytes = {1,    2, 3,  4, 0x0A, 0x00, 0x05,
                                            0x00, 3, 60, 0, 0xFF, 0xFF};

TEST(AccountProfileRecord, ThirteenBytesAtTheUserRecordAndTheUpgrade) {
  const AccountProfile p{{1, 2, 3, 4}, 10, 5, 3, 60, -1};
  for (size_t off : {size_t{202}, size_t{1234}}) {
    std::vector<uint8_t> rec(1250, 0xAA);
    std::copy(kProfileBytes.begin(), kProfileBytes.end(), rec.begin() + static_cast<long>(off));
    EXPECT_EQ(AccountProfile::Decode(rec, off), p) << off;
    std::vector<uint8_t> out(1250, 0xAA);
    p.Encode(out, off);
    EXPECT_EQ(out, rec) << off;
  }
}

// Year, month and day at 215-217 of the record, month first in the text.
TEST(UserExpiry, ThreeBytesAtTheirOffsetsAndTheirText) {
  const struct {
    ExpiryDate date;
    const char* text;
  } cases[] = {
      {{95, 1, 15}, "01/15/95"},
      {{101, 12, 31}, "12/31/101"},
      {{5, 2, 3}, "02/03/05"},
  };
  for (const auto& c : cases) {
    UserRecord u;
    u.bytes.fill(0xEE);
    u.SetExpiry(c.date);
    EXPECT_EQ(u.bytes[215], c.date.year) << c.text;
    EXPECT_EQ(u.bytes[216], c.date.month) << c.text;
    EXPECT_EQ(u.bytes[217], c.date.day) << c.text;
    EXPECT_EQ(u.bytes[214], 0xEE) << c.text;
    EXPECT_EQ(u.bytes[218], 0xEE) << c.text;
    EXPECT_EQ(u.Expiry(), c.date) << c.text;
    EXPECT_FALSE(u.Expiry().none()) << c.text;
    EXPECT_EQ(ExpiryText(u.Expiry()), c.text);
  }
  EXPECT_TRUE(UserRecord{}.Expiry().none());
}

TEST(HostConfigRecord, FieldsAtTheirOffsets) {
  const struct {
    const char* field;
    size_t offset;
    std::vector<uint8_t> bytes;
    int64_t value;
    std::function<int64_t(const HostConfig&)> get;
  } cases[] = {
      {"UserNumber", 616, {0x02, 0x00, 0x00, 0x00}, 2, [](auto& h) { return h.UserNumber(); }},
      {"UserNumber 70000",
       616,
       {0x70, 0x11, 0x01, 0x00},
       70000,
       [](auto& h) { return h.UserNumber(); }},
      {"RemoteFlag", 689, {0x01}, 1, [](auto& h) { return h.RemoteFlag(); }},
      {"RateCode", 691, {0x05}, 5, [](auto& h) { return h.RateCode(); }},
      {"AnsiFlag", 693, {0x02}, 2, [](auto& h) { return h.AnsiFlag(); }},
      {"SessionTimeLimit", 695, {0x3C, 0x00}, 60, [](auto& h) { return h.SessionTimeLimit(); }},
      {"ComPort", 709, {0x02}, 2, [](auto& h) { return h.ComPort(); }},
      {"HandshakeFlag", 807, {0x01}, 1, [](auto& h) { return h.HandshakeFlag(); }},
      {"LockedRateCode", 808, {0x08}, 8, [](auto& h) { return h.LockedRateCode(); }},
      {"MinutesLeft 255", 1167, {0xFF}, 255, [](auto& h) { return h.MinutesLeft(); }},
      {"UpgradeExpiryDays 30",
       1232,
       {0x1E, 0x00},
       30,
       [](auto& h) { return h.UpgradeExpiryDays(); }},
      {"UpgradeExpiryDays -1",
       1232,
       {0xFF, 0xFF},
       -1,
       [](auto& h) { return h.UpgradeExpiryDays(); }},
  };
  for (const auto& c : cases) {
    HostConfig h;
    h.bytes.fill(0xAA);
    std::copy(c.bytes.begin(), c.bytes.end(), h.bytes.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(c.get(h), c.value) << c.field;
  }
}

TEST(HostConfigRecord, UserDirAndTheUpgradedLimitInPlace) {
  HostConfig h;
  h.bytes.fill(0xAA);
  const std::vector<uint8_t> dir = {0x07, 'C', ':', '\\', 'B', 'B', 'S', '\\'};
  std::copy(dir.begin(), dir.end(), h.bytes.begin() + 155);
  EXPECT_EQ(h.UserDir(), "C:\\BBS\\");

  HostConfig before = h;
  h.SetSessionTimeLimit(-300);
  EXPECT_EQ(h.bytes[695], 0xD4);
  EXPECT_EQ(h.bytes[696], 0xFE);
  h.bytes[695] = before.bytes[695];
  h.bytes[696] = before.bytes[696];
  EXPECT_EQ(h.bytes, before.bytes) << "only SessionTimeLimit changes";
}

TEST(UserFileReach, HighestUserNumberByFileLength) {
  const struct {
    int64_t length, highest;
  } cases[] = {
      // Eight whole records after the first 140 bytes accept users up to 6.
      {2188, 6}, {2189, 7}, {2187, 6}, {396, -1},  // shorter than 141 + 256: every user refused
      {397, 0},  {141, -1}, {140, -2},             // rounded down below zero as well
      {0, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(HighestUserNumber(c.length), c.highest) << c.length;
}

TEST(UserFileReach, RecordOffsetsByRecordSize) {
  const struct {
    int16_t recordSize;
    int64_t n, offset;
  } cases[] = {
      {256, 1, 140}, {256, 2, 396}, {256, 6, 1420}, {300, 3, 740}, {256, 0, -116},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserRecordOffset(c.recordSize, c.n), c.offset) << c.recordSize << " " << c.n;
}

}  // namespace
}  // namespace vl
