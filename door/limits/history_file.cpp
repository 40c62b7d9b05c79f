#include "door/limits/history_file.h"

namespace vl {

namespace {

std::vector<uint8_t> Encoded(std::span<const HistoryRecord> records) {
  std::vector<uint8_t> bytes;
  bytes.reserve(records.size() * kHistoryRecordSize);
  for (const HistoryRecord& r : records) {
    HistoryBytes b = EncodeRecord(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

}  // namespace

HistoryRead ReadHistory(const HistoryIo& io) {
  HistoryRead out;
  SharedFile f(io.name, SharedFile::Access::kRead, io.wait);
  out.found = f.found();
  out.locked = f.locked();
  if (!out.found || !out.locked) return out;
  std::vector<uint8_t> bytes = f.ReadAll(io.tick);
  f.Close();
  out.contents = DecodeHistory(bytes);
  return out;
}

HistoryWriter::HistoryWriter(const HistoryIo& io)
    : file_(io.name, SharedFile::Access::kWrite, io.wait), tick_(io.tick) {
  if (file_.locked()) Reload();
}

void HistoryWriter::Reload() {
  bytes_ = file_.ReadAll(tick_);
  contents_ = DecodeHistory(bytes_);
}

void HistoryWriter::Append(const HistoryRecord& r) {
  // The record must start on a record's boundary, or every one after it
  // would be read askew.
  if (contents_.tornBytes != 0) file_.Truncate(contents_.wholeBytes);
  HistoryBytes b = EncodeRecord(r);
  file_.AppendAt(contents_.wholeBytes, b);
  bytes_.resize(static_cast<size_t>(contents_.wholeBytes));
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  contents_ = DecodeHistory(bytes_);
}

void HistoryWriter::Rewrite(std::span<const HistoryRecord> keep) {
  std::vector<uint8_t> bytes = Encoded(keep);
  // Front first, then the cut: cut short in between, the old tail stays
  // behind the new front, and its copies are skipped by their ids.
  file_.WriteAt(0, bytes);
  file_.Truncate(static_cast<int64_t>(bytes.size()));
  bytes_ = std::move(bytes);
  contents_ = DecodeHistory(bytes_);
}

bool HistoryWriter::SetOutcome(uint64_t id, DialOutcome outcome) {
  bool found = false;
  const size_t whole = static_cast<size_t>(contents_.wholeBytes) / kHistoryRecordSize;
  for (size_t i = 0; i < whole; ++i) {
    auto at =
        std::span<uint8_t>(bytes_).subspan(i * kHistoryRecordSize).first<kHistoryRecordSize>();
    std::optional<HistoryRecord> r = DecodeRecord(at);
    if (!r || r->id != id) continue;
    r->outcome = outcome;
    HistoryBytes b = EncodeRecord(*r);
    file_.WriteAt(static_cast<int64_t>(i * kHistoryRecordSize), b);
    std::copy(b.begin(), b.end(), at.begin());
    found = true;
  }
  if (found) contents_ = DecodeHistory(bytes_);
  return found;
}

bool AppendKept(HistoryWriter& w, const HistoryRecord& r, const LimitSettings& limits,
                int64_t now) {
  std::vector<HistoryRecord> live;
  for (const HistoryRecord& old : w.contents().records)
    if (StillCounts(limits, old, now)) live.push_back(old);
  live.push_back(r);
  const int64_t after = w.Records() + 1;
  if (after <= 2 * static_cast<int64_t>(live.size())) {
    w.Append(r);
    return false;
  }
  w.Rewrite(live);
  return true;
}

}  // namespace vl
