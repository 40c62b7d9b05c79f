// VOUCHLN.HIS: the memory of past dial-backs that the callback limits count,
// shared by the doors of every node in the door directory. One 64-byte
// record per dial-back, little-endian:
//
//   0  4  "VLH" and the format, 1
//   4  8  id: tells one dial-back's record from another's (random)
//  12  8  time, seconds since 1970-01-01 UTC (signed)
//  20  7  the number dialled, the seven local digits
//  27  1  outcome (DialOutcome)
//  28  4  user number, as CONFIG.SL2 gives it (signed)
//  32  1  length of the user name, 0 to 25
//  33 25  the user name as USER.SL2 holds it, zero-filled
//  58  2  zero
//  60  4  CRC-32 of bytes 0 to 59
//
// Nothing of the password is in it. A record that fails its check, and the
// bytes of a torn last record, are skipped: a dial-back forgotten, never one
// taken for another number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/limit_setting.h"

namespace vl {

inline constexpr char kHistoryFile[] = "VOUCHLN.HIS";
inline constexpr size_t kHistoryRecordSize = 64;
inline constexpr size_t kHistoryNameWidth = 25;

enum class DialOutcome : uint8_t {
  kUnderWay = 1,  // dialled; the call ended before an outcome, or is still on
  kVerified = 2,
  kWrongPassword = 3,
  kNoAnswer = 4,  // every attempt failed
};
// "dialled", "verified", "wrong password", "no answer".
std::string_view OutcomeName(DialOutcome outcome);

struct HistoryRecord {
  uint64_t id = 0;
  int64_t time = 0;
  std::string number;  // seven digits
  DialOutcome outcome = DialOutcome::kUnderWay;
  int32_t userNumber = 0;
  std::string userName;  // cut to kHistoryNameWidth bytes when encoded
  bool operator==(const HistoryRecord&) const = default;
};

using HistoryBytes = std::array<uint8_t, kHistoryRecordSize>;
// The record's check: CRC-32 as zlib and PNG reckon it.
uint32_t HistoryCrc32(std::span<const uint8_t> bytes);
HistoryBytes EncodeRecord(const HistoryRecord& r);
// nullopt for bytes that are not a sound record.
std::optional<HistoryRecord> DecodeRecord(std::span<const uint8_t, kHistoryRecordSize> bytes);

// The file's bytes as the limits read them.
struct HistoryContents {
  std::vector<HistoryRecord> records;  // sound, in file order, each id once
  size_t unsound = 0;                  // whole records that failed the check
  size_t repeated = 0;                 // second copies of an id (a compaction cut short)
  int64_t wholeBytes = 0;              // the length of the whole records
  int64_t tornBytes = 0;               // bytes of a torn last record
};
HistoryContents DecodeHistory(std::span<const uint8_t> bytes);

// The caller as the history knows them.
struct HistoryCaller {
  std::string number;
  int32_t userNumber = 0;
  std::string userName;
};
// Same user: the same number and the same name, a-z case ignored.
bool SameUser(const HistoryRecord& r, int32_t userNumber, std::string_view userName);

enum class LimitKind { kDial, kCaller };
struct LimitReached {
  LimitKind kind;
  Limit limit;
  int counted = 0;    // the dial-backs that count against it now
  int64_t until = 0;  // the first second at which one more is allowed
};

// The limits the dial-back `caller` asks for would pass, at `now`: each
// limit reached, the dial limit first. A record counts against a limit for
// its period from its time on: at `time + seconds` it no longer does.
std::vector<LimitReached> LimitsReached(const LimitSettings& limits,
                                        std::span<const HistoryRecord> records,
                                        const HistoryCaller& caller, int64_t now);

// Whether the record still counts against some limit in effect at `now`.
bool StillCounts(const LimitSettings& limits, const HistoryRecord& r, int64_t now);

}  // namespace vl
