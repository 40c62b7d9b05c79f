/*
 * Keeps the file in an optional that Open fills and that Write and Close test before use.
 */
#include "config/config_writer.h"

#include <exception>

namespace vl {

void ConfigWriter::Open() {
  try {
    file_.emplace(kDoorConfigName, OpenMode::kReadWriteCreate);
  } catch (const std::exception&) {
    file_.reset();
  }
}

void ConfigWriter::Write(const DoorConfig& config) {
  if (!file_) return;
  try {
    auto bytes = config.Encode();
    file_->WriteAt(0, bytes);
  } catch (const std::exception&) {
  }
}

void ConfigWriter::Close() {
  if (!file_) return;
  try {
    file_->Close();
  } catch (const std::exception&) {
  }
  // Emptied even when the close threw, so later calls return at once.
  file_.reset();
}

}  // namespace vl
