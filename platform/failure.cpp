#include "platform/failure.h"

#include <cerrno>

namespace vl {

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
