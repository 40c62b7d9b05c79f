#include "config/config_writer.h"

#include <new>

namespace vl {

void ConfigWriter::Failed(const Failure& f) {
  if (!failure_) failure_ = f;
}

void ConfigWriter::Open() {
  try {
    file_.emplace(kDoorConfigName, OpenMode::kReadWriteCreate);
  } catch (const Failure& f) {
    file_.reset();
    Failed(f);
  } catch (const std::bad_alloc&) {
    file_.reset();
    Failed(Failure(failure::kOutOfMemory, kDoorConfigName));
  }
}

void ConfigWriter::Write(const DoorConfig& config) {
  if (!file_) return;
  try {
    auto bytes = config.Encode();
    file_->WriteAt(0, bytes);
  } catch (const Failure& f) {
    Failed(f);
  }
}

void ConfigWriter::Close() {
  if (!file_) return;
  try {
    file_->Close();
  } catch (const Failure& f) {
    Failed(f);
  }
  file_.reset();
}

}  // namespace vl
