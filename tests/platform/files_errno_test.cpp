/*
 * Runs one errno table through both FailureFromErrno and ThrowErrno, so the number returned and
 * the number thrown must agree. Several errnos share a number, and errno 0 has one too.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/failure.h"

namespace vl {
namespace {

struct ErrnoCase {
  int err;
  int number;
};

constexpr ErrnoCase kErrnoCases[] = {
    {ENOENT, 53},
    {ENOTDIR, 76},
    {EACCES, 70},
    {EPERM, 70},
    {EROFS, 70},
    {ETXTBSY, 70},
    {EBUSY, 70},
    {ENOSPC, 61},
    {EDQUOT, 61},
    {EFBIG, 61},
    {EIO, 57},
    {EMFILE, 67},
    {ENFILE, 67},
    {ENAMETOOLONG, 64},
    {EISDIR, 75},
    {ELOOP, 75},
    {ENOMEM, 7},
    {ENXIO, 71},
    {ENODEV, 71},
    {EINVAL, 5},
    // Anything the table does not name is a device failure.
    {EXDEV, 57},
    {ENOTTY, 57},
    {0, 57},
};

TEST(FilesErrno, EachErrnoHasItsFailureNumber) {
  for (const ErrnoCase& c : kErrnoCases) {
    EXPECT_EQ(FailureFromErrno(c.err), c.number) << "errno " << c.err;
  }
}

TEST(FilesErrno, ThrowErrnoCarriesTheNumber) {
  for (const ErrnoCase& c : kErrnoCases) {
    try {
      ThrowErrno(c.err);
      ADD_FAILURE() << "no throw for errno " << c.err;
    } catch (const Failure& f) {
      // Only Failure is caught here; an exception of another type would leave the loop and fail
      // the test.
      EXPECT_EQ(f.number(), c.number) << "errno " << c.err;
    }
  }
}

}  // namespace
}  // namespace vl
