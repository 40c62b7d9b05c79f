// USER.SL2: the caller's 256-byte record, found by the host's record size.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/host/records.h"

namespace vl {

// ExpiryYear/Month/Day of the user record; all 0 means no expiry.
struct ExpiryDate {
  uint8_t year = 0;  // last two digits, counting on past 99
  uint8_t month = 0;
  uint8_t day = 0;
  bool operator==(const ExpiryDate&) const = default;
  bool none() const { return year == 0 && month == 0 && day == 0; }
};

// The date as month/day/year, two digits each (a year past 99 in full).
std::string ExpiryText(ExpiryDate e);

// Where a user record holds its account profile.
inline constexpr size_t kUserProfileAt = 202;

// The fields of a user record the door uses, in record order.
inline constexpr std::array<RecordField, 13> kUserRecordFields = {{
    {"UserName", 17, 26, FieldKind::kHostString, "at most 25 characters"},
    {"SubboardDisposition", 140, 1, FieldKind::kByte, "door default 0 On, 1 Off"},
    {"MailDisposition", 141, 1, FieldKind::kByte, "door default 0 On, 1 Off"},
    ProfileField("ProfileBytes", kUserProfileAt, "ProfileBytes", "copied as they are"),
    ProfileField("AccessLevel", kUserProfileAt, "AccessLevel", "first access level"),
    ProfileField("AccessLevel2", kUserProfileAt, "AccessLevel2", "second access level"),
    ProfileField("UlDlRatio", kUserProfileAt, "UlDlRatio", "shown as 1:n"),
    ProfileField("TimeLimit", kUserProfileAt, "TimeLimit", "minutes"),
    ProfileField("ProfileExtra", kUserProfileAt, "ProfileExtra", "copied, not shown"),
    {"ExpiryYear", 215, 1, FieldKind::kByte, "two digits; 100 = 2000"},
    {"ExpiryMonth", 216, 1, FieldKind::kByte, "1-12"},
    {"ExpiryDay", 217, 1, FieldKind::kByte, "all three 0: no expiry"},
    {"FileListFormat", 236, 1, FieldKind::kByte, "door default 0/1/2"},
}};

// Where row `name` starts.
consteval size_t UserAt(std::string_view name) {
  return FieldNamed(kUserRecordFields, name).offset;
}

struct UserRecord {
  static constexpr size_t kSize = 256;
  static_assert(FieldsFit(kUserRecordFields, kSize));
  // The rows' places, by the names the door's code uses.
  static constexpr size_t kUserName = UserAt("UserName"),
                          kUserNameWidth = FieldNamed(kUserRecordFields, "UserName").width,
                          kSubboardDisposition = UserAt("SubboardDisposition"),
                          kMailDisposition = UserAt("MailDisposition"), kProfile = kUserProfileAt,
                          kExpiryYear = UserAt("ExpiryYear"), kExpiryMonth = UserAt("ExpiryMonth"),
                          kExpiryDay = UserAt("ExpiryDay"),
                          kFileListFormat = UserAt("FileListFormat");

  std::array<uint8_t, kSize> bytes{};

  std::string UserName() const;
  AccountProfile Profile() const { return AccountProfile::Decode(bytes, kProfile); }
  void SetProfile(const AccountProfile& p) { p.Encode(bytes, kProfile); }
  ExpiryDate Expiry() const { return {bytes[kExpiryYear], bytes[kExpiryMonth], bytes[kExpiryDay]}; }
  void SetExpiry(ExpiryDate e) {
    bytes[kExpiryYear] = e.year;
    bytes[kExpiryMonth] = e.month;
    bytes[kExpiryDay] = e.day;
  }
};

// The shape of USER.SL2: record 1 begins after a header of kUserRecordsAt
// bytes, but the header read (RecordSize at offset 2, nothing else used) and
// the count of users take kUserFileHeader bytes.
inline constexpr int64_t kUserRecordsAt = 140;
inline constexpr size_t kUserFileHeader = 141;
inline constexpr size_t kRecordSizeAt = 2;

// The highest user number accepted for a file of `length` bytes:
// floor((length - 141) / 256) - 1 (the divisor is 256 whatever RecordSize is).
int64_t HighestUserNumber(int64_t length);
// Whether a record at `offset` lies within record 1 and a file of `length`.
bool UserRecordFits(int64_t offset, int64_t length);
// Offset of record n: RecordSize * (n - 1) + 140.
int64_t UserRecordOffset(int16_t recordSize, int64_t n);

// `path` is UserDir followed by "USER.SL2". Returns false (record untouched)
// when n is out of range. Missing file 53, never created; not a regular
// file 75; a RecordSize below 256, an offset before record 1 or a record
// reaching past the end 62.
bool ReadUserRecord(const std::string& path, int64_t n, UserRecord& out);
bool WriteUserRecord(const std::string& path, int64_t n, const UserRecord& rec);

}  // namespace vl
