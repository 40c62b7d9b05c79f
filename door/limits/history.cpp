#include "door/limits/history.h"

#include <algorithm>
#include <unordered_set>

#include "common/little_endian.h"
#include "platform/case_fold.h"

namespace vl {

namespace {

constexpr uint8_t kMagic[] = {'V', 'L', 'H', 1};
constexpr size_t kId = 4, kTime = 12, kNumber = 20, kNumberWidth = 7, kOutcome = 27,
                 kUserNumber = 28, kNameLength = 32, kName = 33, kCrc = 60;

uint64_t GetU64(std::span<const uint8_t> rec, size_t off) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(rec[off + i]) << (8 * i);
  return v;
}

void PutU64(std::span<uint8_t> rec, size_t off, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) rec[off + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

bool KnownOutcome(uint8_t b) {
  return b >= static_cast<uint8_t>(DialOutcome::kUnderWay) &&
         b <= static_cast<uint8_t>(DialOutcome::kNoAnswer);
}

}  // namespace

// A bit at a time: the records are few and short.
uint32_t HistoryCrc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string_view OutcomeName(DialOutcome outcome) {
  switch (outcome) {
    case DialOutcome::kUnderWay:
      return "dialled";
    case DialOutcome::kVerified:
      return "verified";
    case DialOutcome::kWrongPassword:
      return "wrong password";
    case DialOutcome::kNoAnswer:
      return "no answer";
  }
  return "dialled";
}

HistoryBytes EncodeRecord(const HistoryRecord& r) {
  HistoryBytes b{};
  std::copy(std::begin(kMagic), std::end(kMagic), b.begin());
  PutU64(b, kId, r.id);
  PutU64(b, kTime, static_cast<uint64_t>(r.time));
  for (size_t i = 0; i < kNumberWidth && i < r.number.size(); ++i)
    b[kNumber + i] = static_cast<uint8_t>(r.number[i]);
  b[kOutcome] = static_cast<uint8_t>(r.outcome);
  PutI32(b, kUserNumber, r.userNumber);
  const size_t n = std::min(r.userName.size(), kHistoryNameWidth);
  b[kNameLength] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) b[kName + i] = static_cast<uint8_t>(r.userName[i]);
  const uint32_t crc = HistoryCrc32(std::span<const uint8_t>(b).first(kCrc));
  PutI32(b, kCrc, static_cast<int32_t>(crc));
  return b;
}

std::optional<HistoryRecord> DecodeRecord(std::span<const uint8_t, kHistoryRecordSize> b) {
  if (!std::equal(std::begin(kMagic), std::end(kMagic), b.begin())) return std::nullopt;
  if (static_cast<uint32_t>(GetI32(b, kCrc)) != HistoryCrc32(b.first(kCrc))) return std::nullopt;
  if (!KnownOutcome(b[kOutcome]) || b[kNameLength] > kHistoryNameWidth) return std::nullopt;
  // The door zero-fills what follows the name: other bytes there make it no
  // record of the door's, whatever its check says.
  if (!std::all_of(b.begin() + kName + b[kNameLength], b.begin() + kCrc,
                   [](uint8_t c) { return c == 0; }))
    return std::nullopt;
  HistoryRecord r;
  r.id = GetU64(b, kId);
  r.time = static_cast<int64_t>(GetU64(b, kTime));
  r.number.assign(reinterpret_cast<const char*>(b.data() + kNumber), kNumberWidth);
  if (!std::all_of(r.number.begin(), r.number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  r.outcome = static_cast<DialOutcome>(b[kOutcome]);
  r.userNumber = GetI32(b, kUserNumber);
  r.userName.assign(reinterpret_cast<const char*>(b.data() + kName), b[kNameLength]);
  return r;
}

HistoryContents DecodeHistory(std::span<const uint8_t> bytes) {
  HistoryContents c;
  const size_t whole = bytes.size() / kHistoryRecordSize;
  c.wholeBytes = static_cast<int64_t>(whole * kHistoryRecordSize);
  c.tornBytes = static_cast<int64_t>(bytes.size()) - c.wholeBytes;
  std::unordered_set<uint64_t> seen;
  for (size_t i = 0; i < whole; ++i) {
    auto rec = bytes.subspan(i * kHistoryRecordSize).first<kHistoryRecordSize>();
    std::optional<HistoryRecord> r = DecodeRecord(rec);
    if (!r) {
      ++c.unsound;
    } else if (!seen.insert(r->id).second) {
      ++c.repeated;
    } else {
      c.records.push_back(std::move(*r));
    }
  }
  return c;
}

bool SameUser(const HistoryRecord& r, int32_t userNumber, std::string_view userName) {
  return r.userNumber == userNumber &&
         EqualIgnoringAZCase(r.userName, userName.substr(0, kHistoryNameWidth));
}

namespace {

bool Counts(const Limit& limit, const HistoryRecord& r, int64_t now) {
  // From the future too: a clock set back must not let a number be rung
  // again at once.
  return now < r.time + limit.seconds;
}

std::optional<LimitReached> Reached(LimitKind kind, const Limit& limit,
                                    std::span<const HistoryRecord> records, int64_t now,
                                    bool (*match)(const HistoryRecord&, const HistoryCaller&),
                                    const HistoryCaller& caller) {
  std::vector<int64_t> times;
  for (const HistoryRecord& r : records)
    if (match(r, caller) && Counts(limit, r, now)) times.push_back(r.time);
  if (static_cast<int64_t>(times.size()) < limit.count) return std::nullopt;
  std::sort(times.begin(), times.end());
  // One more is allowed once all but count - 1 of them have run out.
  const size_t freeing = times.size() - static_cast<size_t>(limit.count);
  return LimitReached{kind, limit, static_cast<int>(times.size()), times[freeing] + limit.seconds};
}

}  // namespace

std::vector<LimitReached> LimitsReached(const LimitSettings& limits,
                                        std::span<const HistoryRecord> records,
                                        const HistoryCaller& caller, int64_t now) {
  std::vector<LimitReached> reached;
  if (limits.dial) {
    auto sameNumber = [](const HistoryRecord& r, const HistoryCaller& c) {
      return r.number == c.number;
    };
    if (auto r = Reached(LimitKind::kDial, *limits.dial, records, now, sameNumber, caller))
      reached.push_back(*r);
  }
  if (limits.caller) {
    // A verified call proved the number; only the others count.
    auto unverified = [](const HistoryRecord& r, const HistoryCaller& c) {
      return r.outcome != DialOutcome::kVerified && SameUser(r, c.userNumber, c.userName);
    };
    if (auto r = Reached(LimitKind::kCaller, *limits.caller, records, now, unverified, caller))
      reached.push_back(*r);
  }
  return reached;
}

bool StillCounts(const LimitSettings& limits, const HistoryRecord& r, int64_t now) {
  return (limits.dial && Counts(*limits.dial, r, now)) ||
         (limits.caller && Counts(*limits.caller, r, now));
}

}  // namespace vl
