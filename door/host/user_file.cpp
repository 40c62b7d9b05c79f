#include "door/host/user_file.h"

#include <cstdio>

#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

std::string UserRecord::UserName() const {
  return PascalToString(std::span<const uint8_t>(bytes).subspan(kUserName, kUserNameWidth));
}

std::string ExpiryText(ExpiryDate e) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", e.month, e.day, e.year);
  return buf;
}

int64_t HighestUserNumber(int64_t length) {
  // Floor division, also below zero: a file shorter than the header refuses
  // all.
  constexpr auto kStride = static_cast<int64_t>(UserRecord::kSize);
  int64_t num = length - static_cast<int64_t>(kUserFileHeader);
  int64_t q = num / kStride;
  if (num % kStride != 0 && num < 0) --q;
  return q - 1;
}

bool UserRecordFits(int64_t offset, int64_t length) {
  return offset >= kUserRecordsAt && offset + static_cast<int64_t>(UserRecord::kSize) <= length;
}

int64_t UserRecordOffset(int16_t recordSize, int64_t n) {
  return static_cast<int64_t>(recordSize) * (n - 1) + kUserRecordsAt;
}

namespace {

// Header and length read afresh; returns the record's offset, or -1 when n
// is out of range.
int64_t Locate(const std::string& path, int64_t n, OpenMode mode) {
  File f(path, mode);
  int64_t length = f.Size();
  std::array<uint8_t, 12> head{};
  std::array<uint8_t, kUserFileHeader - 12> rest{};
  // A file too short for its header refuses every number anyway.
  if (length >= static_cast<int64_t>(kUserFileHeader)) {
    f.ReadAt(0, head);
    f.ReadAt(12, rest);
  }
  f.Close();
  if (n > HighestUserNumber(length) || n < 0) return -1;
  int16_t recordSize = GetI16(head, kRecordSizeAt);
  // Records closer than 256 bytes would make the door's record reach into
  // the next user's.
  if (recordSize < static_cast<int16_t>(UserRecord::kSize))
    throw Failure(failure::kReadPastEnd, path);
  int64_t off = UserRecordOffset(recordSize, n);
  // Before record 1 (user 0) or past the end.
  if (!UserRecordFits(off, length)) throw Failure(failure::kReadPastEnd, path);
  return off;
}

}  // namespace

bool ReadUserRecord(const std::string& path, int64_t n, UserRecord& out) {
  std::string resolved = ResolvePath(path);
  int64_t off = Locate(resolved, n, OpenMode::kRead);
  if (off < 0) return false;
  File f(resolved, OpenMode::kRead);
  UserRecord rec;
  f.ReadAt(off, rec.bytes);
  f.Close();
  out = rec;
  return true;
}

bool WriteUserRecord(const std::string& path, int64_t n, const UserRecord& rec) {
  std::string resolved = ResolvePath(path);
  int64_t off = Locate(resolved, n, OpenMode::kReadWrite);
  if (off < 0) return false;
  File f(resolved, OpenMode::kReadWrite);
  f.WriteAt(off, rec.bytes);
  f.Close();
  return true;
}

}  // namespace vl
