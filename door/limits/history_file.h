// VOUCHLN.HIS on disk: read under a shared lock, changed under an exclusive
// one, so that doors on every node and vouchrec take turns. Changes are
// made in place (a lock on a file renamed away would guard nothing): a
// compaction cut short leaves second copies of records, which the reading
// skips by their ids. Every failure throws a Failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "door/limits/history.h"
#include "platform/shared_file.h"

namespace vl {

// `wait` runs between tries for the lock, false giving up; `tick` between
// the pieces of a read.
struct HistoryIo {
  std::function<bool()> wait = [] { return false; };
  Tick tick;
  std::string name = kHistoryFile;
};

struct HistoryRead {
  bool found = false;   // false: no file, so nothing to count
  bool locked = false;  // false: the lock was not had in time, nothing read
  HistoryContents contents;
};
// Under a shared lock; never creates the file.
HistoryRead ReadHistory(const HistoryIo& io);

// The file open for writing under the exclusive lock (made 0640 when
// missing), its contents read.
class HistoryWriter {
 public:
  explicit HistoryWriter(const HistoryIo& io);
  bool locked() const { return file_.locked(); }
  bool created() const { return file_.created(); }
  const HistoryContents& contents() const { return contents_; }
  // Whole records in the file, sound or not.
  int64_t Records() const {
    return contents_.wholeBytes / static_cast<int64_t>(kHistoryRecordSize);
  }

  // After the whole records; a torn tail is cut off first.
  void Append(const HistoryRecord& r);
  // The file becomes `keep`, in order.
  void Rewrite(std::span<const HistoryRecord> keep);
  // Every copy of record `id` gets `outcome`; false when there is none.
  bool SetOutcome(uint64_t id, DialOutcome outcome);

 private:
  void Reload();
  SharedFile file_;
  std::vector<uint8_t> bytes_;
  HistoryContents contents_;
  Tick tick_;
};

// Appends `r` for a history kept for `limits` at `now`: the records that no
// longer count against a limit go when they outnumber the rest (the file is
// then rewritten as the rest and `r`). Returns whether it compacted.
bool AppendKept(HistoryWriter& w, const HistoryRecord& r, const LimitSettings& limits, int64_t now);

}  // namespace vl
