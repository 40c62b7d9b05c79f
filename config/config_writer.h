// The editor's save of VOUCHLN.CFG in its three steps (open, write, close),
// so the progress mark can turn between them. Every failure is swallowed:
// the editor reports none, and a step after a failed open does nothing.
#pragma once

#include <optional>

#include "common/door_config.h"
#include "platform/files.h"

namespace vl {

class ConfigWriter {
 public:
  // Created if missing, never truncated: bytes past the record stay.
  void Open();
  // The 79 bytes at offset 0.
  void Write(const DoorConfig& config);
  void Close();

 private:
  std::optional<File> file_;
};

}  // namespace vl
