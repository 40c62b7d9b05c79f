// The editor's save of VOUCHLN.CFG in its three steps (open, write, close),
// so the progress mark can turn between them. A failing step is kept, not
// thrown, so the mark still turns through the rest; a step after a failed
// open does nothing.
#pragma once

#include <optional>

#include "common/door_config.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

class ConfigWriter {
 public:
  // Created if missing, never truncated: bytes past the record stay.
  void Open();
  // The 79 bytes at offset 0.
  void Write(const DoorConfig& config);
  void Close();
  // The first step that failed; none when the file took the record.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  void Failed(const Failure& f);
  std::optional<File> file_;
  std::optional<Failure> failure_;
};

}  // namespace vl
