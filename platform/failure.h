// Run-time failures carry the DOS-era failure number the door reports.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vl {

// Failure numbers the door can meet; FailureTable() gives each its text
// (the README lists their usual causes).
namespace failure {
inline constexpr int kBadArgument = 5;
inline constexpr int kOverflow = 6;  // BASIC's overflow: a sum past 16 bits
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
  // `subject` names the file or device; `err` is the errno behind it (0:
  // none). Both are for the sysop log; the screen shows the number alone.
  explicit Failure(int number, std::string subject = {}, int err = 0)
      : std::runtime_error("failure " + std::to_string(number)),
        number_(number),
        subject_(std::move(subject)),
        err_(err) {}
  int number() const { return number_; }
  const std::string& subject() const { return subject_; }
  int err() const { return err_; }

 private:
  int number_;
  std::string subject_;
  int err_;
};

struct FailureInfo {
  int number;
  std::string_view text;  // short and plain, for the sysop log and vouchrec
};

// Every failure number above with its text, in ascending order.
std::span<const FailureInfo> FailureTable();
// The text of `number`; "failure" for a number not in the table.
std::string_view FailureText(int number);
// "failure 53 (file not found): CONFIG.SL2: No such file or directory", for
// the sysop log; the subject and errno parts only when the failure has them.
std::string DescribeFailure(const Failure& f);

// errno -> failure number.
int FailureFromErrno(int err);

[[noreturn]] void ThrowErrno(int err, std::string_view subject = {});

}  // namespace vl
