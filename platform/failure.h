// Run-time failures carry the DOS-era failure number the door reports.
#pragma once

#include <stdexcept>
#include <string>

namespace vl {

// Failure numbers the door can meet (see README for their usual causes).
namespace failure {
inline constexpr int kBadArgument = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kReadPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kMediaError = 72;
inline constexpr int kPathAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace failure

class Failure : public std::runtime_error {
 public:
  explicit Failure(int number)
      : std::runtime_error("failure " + std::to_string(number)), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// errno -> failure number.
int FailureFromErrno(int err);

[[noreturn]] void ThrowErrno(int err);

}  // namespace vl
