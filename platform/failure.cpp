#include "platform/failure.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace vl {

namespace {

constexpr std::array<FailureInfo, 15> kFailures{{
    {failure::kBadArgument, "bad argument"},
    {failure::kOverflow, "overflow"},
    {failure::kOutOfMemory, "out of memory"},
    {failure::kBadFileNameOrNumber, "bad file number"},
    {failure::kFileNotFound, "file not found"},
    {failure::kDeviceIo, "device I/O error"},
    {failure::kDiskFull, "disk full"},
    {failure::kReadPastEnd, "read past end"},
    {failure::kBadFileName, "bad file name"},
    {failure::kTooManyFiles, "too many files"},
    {failure::kPermissionDenied, "permission denied"},
    {failure::kDiskNotReady, "disk not ready"},
    {failure::kMediaError, "media error"},
    {failure::kPathAccess, "path/file access"},
    {failure::kPathNotFound, "path not found"},
}};

}  // namespace

std::span<const FailureInfo> FailureTable() {
  return kFailures;
}

std::string_view FailureText(int number) {
  for (const FailureInfo& f : kFailures)
    if (f.number == number) return f.text;
  return "failure";
}

std::string DescribeFailure(const Failure& f) {
  std::string line =
      "failure " + std::to_string(f.number()) + " (" + std::string(FailureText(f.number())) + ")";
  // The subject may be a path from the host's files (UserDir).
  if (!f.subject().empty()) line += ": " + QuotedIfNeeded(f.subject());
  if (f.err() != 0) line += std::string(": ") + std::strerror(f.err());
  return line;
}

int FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return failure::kFileNotFound;
    case ENOTDIR:
      return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return failure::kDiskFull;
    case EIO:
      return failure::kDeviceIo;
    case EMFILE:
    case ENFILE:
      return failure::kTooManyFiles;
    case ENAMETOOLONG:
      return failure::kBadFileName;
    case EISDIR:
    case ELOOP:
      return failure::kPathAccess;
    case ENOMEM:
      return failure::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return failure::kDiskNotReady;
    case EINVAL:
      return failure::kBadArgument;
    default:
      return failure::kDeviceIo;
  }
}

void ThrowErrno(int err, std::string_view subject) {
  throw Failure(FailureFromErrno(err), std::string(subject), err);
}

}  // namespace vl
