// USER.SL2: the caller's 256-byte record, found by the host's record size.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/host/records.h"

namespace vl {

struct UserRecord {
  static constexpr size_t kSize = 256;
  static constexpr size_t kUserName = 17, kUserNameWidth = 26, kSubboardDisposition = 140,
                          kMailDisposition = 141, kProfile = 202, kExpiryYear = 215,
                          kExpiryMonth = 216, kExpiryDay = 217, kFileListFormat = 236;

  std::array<uint8_t, kSize> bytes{};

  std::string UserName() const;
  AccountProfile Profile() const { return AccountProfile::Decode(bytes, kProfile); }
  void SetProfile(const AccountProfile& p) { p.Encode(bytes, kProfile); }
};

// Header of USER.SL2: the first 141 bytes; only RecordSize (offset 2) is used.
inline constexpr size_t kUserFileHeader = 141;

// The highest user number accepted for a file of `length` bytes:
// floor((length - 141) / 256) - 1 (the divisor is 256 whatever RecordSize is).
int64_t HighestUserNumber(int64_t length);
// Offset of record n: RecordSize * (n - 1) + 140.
int64_t UserRecordOffset(int16_t recordSize, int64_t n);

// `path` is UserDir followed by "USER.SL2". Returns false (record untouched)
// when n is out of range. Missing file 53, never created; not a regular
// file 75; a RecordSize below 256, an offset before record 1 or a record
// reaching past the end 62.
bool ReadUserRecord(const std::string& path, int64_t n, UserRecord& out);
bool WriteUserRecord(const std::string& path, int64_t n, const UserRecord& rec);

}  // namespace vl
