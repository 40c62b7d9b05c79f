// USER.SL2 read and written in place: which user numbers a file's length
// admits, where each record lies, and that a write touches its record only.
#include "door/host/user_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/failure.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// A header of 140 bytes with `recordSize` at offset 2, then records that
// hold their own number in every byte, up to `length` bytes.
std::string UserFile(size_t length, int recordSize = 256) {
  std::string f(140, '\x11');
  f[2] = static_cast<char>(recordSize & 0xFF);
  f[3] = static_cast<char>(recordSize >> 8);
  for (int n = 1; f.size() < length; ++n)
    f += std::string(static_cast<size_t>(recordSize), char(n));
  f.resize(length);
  return f;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(UserFile, AcceptedNumbersByTheFilesLength) {
  const struct {
    size_t length;
    int n;
    bool accepted;
  } cases[] = {
      {2188, 1, true},
      {2188, 6, true},
      {2188, 7, false},
      {2188, 8, false},
      {2188, -1, false},
      {2189, 7, true},
      {396, 1, false},
      {396, 0, false},
      // Two whole records are not enough for user 1; a byte more is.
      {652, 1, false},
      {653, 1, true},
      {653, 2, false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.Write("USER.SL2", UserFile(c.length));
    UserRecord u;
    u.bytes.fill(0xEE);
    EXPECT_EQ(ReadUserRecord(dir / "USER.SL2", c.n, u), c.accepted) << c.length << " " << c.n;
    // Record n holds n in every byte; a refused number leaves the record.
    const uint8_t expected = c.accepted ? static_cast<uint8_t>(c.n) : 0xEE;
    for (uint8_t b : u.bytes) ASSERT_EQ(b, expected) << c.length << " " << c.n;
  }
}

TEST(UserFile, RecordsLieRecordSizeApart) {
  test::TempDir dir;
  std::string f = UserFile(140 + 300 * 4, 300);
  dir.Write("USER.SL2", f);
  UserRecord u;
  ASSERT_TRUE(ReadUserRecord(dir / "USER.SL2", 3, u));
  EXPECT_EQ(std::string(u.bytes.begin(), u.bytes.end()), f.substr(740, 256));
}

TEST(UserFile, UserZeroLiesBeforeRecordOneAndIsFailure62) {
  test::TempDir dir;
  dir.Write("USER.SL2", UserFile(2188));
  UserRecord u;
  try {
    ReadUserRecord(dir / "USER.SL2", 0, u);
    ADD_FAILURE() << "user 0 was read";
  } catch (const Failure& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

TEST(UserFile, AWriteChangesItsRecordOnly) {
  test::TempDir dir;
  const std::string before = UserFile(2188);
  dir.Write("USER.SL2", before);
  UserRecord u;
  u.bytes.fill(0x5A);
  ASSERT_TRUE(WriteUserRecord(dir / "USER.SL2", 3, u));
  std::string expected = before;
  expected.replace(652, 256, std::string(256, '\x5A'));
  EXPECT_EQ(Slurp(dir / "USER.SL2"), expected);

  // A refused number writes nothing.
  EXPECT_FALSE(WriteUserRecord(dir / "USER.SL2", 7, u));
  EXPECT_EQ(Slurp(dir / "USER.SL2"), expected);
}

}  // namespace
}  // namespace vl
