#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The failure number `action` throws, or 0.
int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

class FilesFile : public ::testing::Test {
 protected:
  void TearDown() override { SetFaultHook(nullptr); }
  test::TempDir dir_{true};
};

TEST_F(FilesFile, CreateTruncatesAndReadWriteCreateKeeps) {
  dir_.Write("DATA.BIN", "old contents");
  {
    File f("data.bin", OpenMode::kReadWriteCreate);
    EXPECT_EQ(f.Size(), 12);
    f.WriteAt(0, Bytes("OLD"));
    f.Close();
  }
  EXPECT_EQ(dir_.Read("DATA.BIN"), "OLD contents");
  {
    File f("NEW.BIN", OpenMode::kReadWriteCreate);
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_EQ(dir_.Read("NEW.BIN"), "");
  {
    File f("data.bin", OpenMode::kCreate);
    EXPECT_EQ(f.Size(), 0);
    f.WriteAt(0, Bytes("fresh"));
    f.Close();
  }
  EXPECT_EQ(dir_.Read("DATA.BIN"), "fresh");
}

TEST_F(FilesFile, AppendAddsAtTheEnd) {
  for (const char* piece : {"4165551234\r\n", "9055550000\r\n"}) {
    File f("verify.sl2", OpenMode::kAppend);
    f.Append(Bytes(piece));
    f.Close();
  }
  EXPECT_EQ(dir_.Read("verify.sl2"), "4165551234\r\n9055550000\r\n");
  // An existing file found case-blind is appended to, not shadowed.
  File f("VERIFY.SL2", OpenMode::kAppend);
  f.Append(Bytes("x"));
  f.Close();
  EXPECT_EQ(dir_.Read("verify.sl2"), "4165551234\r\n9055550000\r\nx");
}

TEST_F(FilesFile, PositionedReadsAndWrites) {
  dir_.Write("REC.DAT", "0123456789");
  File f("rec.dat", OpenMode::kReadWrite);
  std::array<uint8_t, 4> four{};
  f.ReadAt(3, four);
  EXPECT_EQ(std::string(four.begin(), four.end()), "3456");
  f.ReadAt(6, four);
  EXPECT_EQ(std::string(four.begin(), four.end()), "6789");
  f.WriteAt(8, Bytes("ABCD"));
  EXPECT_EQ(f.Size(), 12);
  f.WriteAt(14, Bytes("Z"));
  f.Close();
  EXPECT_EQ(dir_.Read("REC.DAT"), std::string("01234567ABCD\0\0Z", 15));
}

TEST_F(FilesFile, ReadingPastTheEndIs62) {
  dir_.Write("REC.DAT", "0123456789");
  File f("REC.DAT", OpenMode::kRead);
  std::array<uint8_t, 4> four{};
  EXPECT_EQ(FailureOf([&] { f.ReadAt(7, four); }), 62);
  EXPECT_EQ(FailureOf([&] { f.ReadAt(10, four); }), 62);
  EXPECT_EQ(FailureOf([&] { f.ReadAt(-1, four); }), 62);
  EXPECT_EQ(FailureOf([&] { f.ReadAt(6, four); }), 0);
}

TEST_F(FilesFile, SequentialReadEndsWithZero) {
  dir_.Write("T.TXT", "abcde");
  File f("t.txt", OpenMode::kRead);
  std::array<uint8_t, 3> buf{};
  EXPECT_EQ(f.Read(buf), 3u);
  EXPECT_EQ(f.Read(buf), 2u);
  EXPECT_EQ(buf[0], 'd');
  EXPECT_EQ(f.Read(buf), 0u);
}

TEST_F(FilesFile, WholeFileKeepsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7 % 256);
  dir_.Write("BIG.BIN", bytes);
  EXPECT_EQ(ReadFileBytes("big.bin"), bytes);
}

TEST_F(FilesFile, ClosedOrMovedFromFileIsABadFileNumber) {
  dir_.Write("A", "abc");
  File f("A", OpenMode::kRead);
  File g(std::move(f));
  EXPECT_EQ(g.Size(), 3);
  EXPECT_EQ(FailureOf([&] { f.Size(); }), 52);
  f.Close();
  g.Close();
  g.Close();
  std::array<uint8_t, 1> one{};
  EXPECT_EQ(FailureOf([&] { g.ReadAt(0, one); }), 52);
  EXPECT_EQ(FailureOf([&] { g.Append(Bytes("x")); }), 52);
}

TEST_F(FilesFile, OpenFailuresCarryTheirNumbers) {
  dir_.Write("plain", "x");
  std::filesystem::create_directory(dir_ / "DIR");
  struct Case {
    std::string path;
    OpenMode mode;
    int number;
  };
  const Case cases[] = {
      {"missing", OpenMode::kRead, 53},
      {"missing", OpenMode::kReadWrite, 53},
      {"nodir/x", OpenMode::kCreate, 76},
      {"nodir/x", OpenMode::kRead, 76},
      {"nodir/deeper/x", OpenMode::kReadWrite, 76},
      {"plain/x", OpenMode::kRead, 76},
      {"plain/x", OpenMode::kAppend, 76},
      {std::string(300, 'N'), OpenMode::kCreate, 64},
      {"dir", OpenMode::kRead, 75},
      {"dir", OpenMode::kReadWrite, 75},
      {"dir", OpenMode::kCreate, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { File f(c.path, c.mode); }), c.number) << c.path;
  }
}

// In a child with its own mount namespace: a small tmpfs over the scratch
// directory, filled up.
TEST_F(FilesFile, FullFileSystemIs61) {
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const char* d = dir_.path().c_str();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", d, "tmpfs", 0, "size=64k") || chdir(d) != 0) {
      _exit(77);
    }
    int fill = open("FILL", O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    close(fill);
    int got = FailureOf([] {
      File f("VERIFY.SL2", OpenMode::kAppend);
      f.Append(Bytes(std::string(8192, 'r')));
    });
    _exit(write(results[1], &got, sizeof got) == sizeof got ? 0 : 1);
  }
  close(results[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  int got = 0;
  ssize_t n = read(results[0], &got, sizeof got);
  close(results[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof got));
  EXPECT_EQ(got, 61);
}

// The checks run in a child with its own mount namespace, where the scratch
// directory is bound over itself read-only (and entered again, since the old
// working directory still points below the bind).
TEST_F(FilesFile, ReadOnlyFileSystemIs70) {
  dir_.Write("USER.SL2", "x");
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const char* d = dir_.path().c_str();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount(d, d, nullptr, MS_BIND, nullptr) ||
        mount(nullptr, d, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) || chdir(d) != 0) {
      _exit(77);
    }
    int got[3] = {
        FailureOf([] { File f("user.sl2", OpenMode::kReadWrite); }),
        FailureOf([] { File f("TEMP.TXT", OpenMode::kCreate); }),
        FailureOf([] { RemoveFile("user.sl2"); }),
    };
    _exit(write(results[1], got, sizeof got) == sizeof got ? 0 : 1);
  }
  close(results[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  int got[3] = {};
  ssize_t n = read(results[0], got, sizeof got);
  close(results[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof got));
  EXPECT_EQ(got[0], 70);
  EXPECT_EQ(got[1], 70);
  EXPECT_EQ(got[2], 70);
}

TEST_F(FilesFile, ExistsOnlyForFilesThatOpen) {
  dir_.Write("FIRST.ANS", "x");
  std::filesystem::create_directory(dir_ / "SUB");
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  EXPECT_TRUE(FileExists("FIRST.ANS"));
  EXPECT_TRUE(FileExists("first.ans"));
  EXPECT_FALSE(FileExists("second.ans"));
  EXPECT_FALSE(FileExists("sub"));
  EXPECT_FALSE(FileExists("first.ans/x"));
  EXPECT_FALSE(FileExists(std::string(5000, 'x')));
  // A FIFO with no writer opens without waiting for one.
  EXPECT_TRUE(FileExists("pipe"));
}

TEST_F(FilesFile, RemoveFindsTheNameCaseBlind) {
  dir_.Write("TEMP.TXT", "x");
  RemoveFile("temp.txt");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TEMP.TXT"));
  EXPECT_EQ(FailureOf([] { RemoveFile("temp.txt"); }), 53);
}

TEST_F(FilesFile, FaultHookFailsTheNamedOperation) {
  dir_.Write("USER.SL2", "0123456789");
  std::vector<std::string> seen;
  struct Case {
    const char* op;
    int err;
    std::function<void()> action;
    int number;
  };
  const Case cases[] = {
      {"open", EACCES, [] { File f("user.sl2", OpenMode::kRead); }, 70},
      {"open", EMFILE, [] { File f("user.sl2", OpenMode::kRead); }, 67},
      {"read", EIO,
       [] {
         File f("user.sl2", OpenMode::kRead);
         std::array<uint8_t, 2> two{};
         f.ReadAt(0, two);
       },
       57},
      {"read", EIO, [] { ReadFileBytes("user.sl2"); }, 57},
      {"write", ENOSPC,
       [] {
         File f("user.sl2", OpenMode::kReadWrite);
         f.WriteAt(0, Bytes("ab"));
       },
       61},
      {"write", ENOSPC,
       [] {
         File f("user.sl2", OpenMode::kAppend);
         f.Append(Bytes("ab"));
       },
       61},
      {"remove", EPERM, [] { RemoveFile("user.sl2"); }, 70},
  };
  for (const Case& c : cases) {
    seen.clear();
    SetFaultHook([&](std::string_view op, std::string_view path) {
      seen.emplace_back(std::string(op) + " " + std::string(path));
      return op == c.op ? c.err : 0;
    });
    EXPECT_EQ(FailureOf(c.action), c.number) << c.op;
    ASSERT_FALSE(seen.empty());
    // The hook sees the name as resolved on disk.
    EXPECT_EQ(seen.back(), std::string(c.op) + " USER.SL2");
  }
  SetFaultHook([](std::string_view op, std::string_view) { return op == "open" ? EACCES : 0; });
  EXPECT_FALSE(FileExists("user.sl2"));
  SetFaultHook(nullptr);
  EXPECT_TRUE(FileExists("user.sl2"));
  EXPECT_EQ(dir_.Read("USER.SL2"), "0123456789");
}

TEST_F(FilesFile, NulInAPathIsABadNameAndNothingIsTouched) {
  dir_.Write("USER.SL2", "0123456789");
  std::vector<std::string> ops;
  SetFaultHook([&](std::string_view op, std::string_view path) {
    ops.push_back(std::string(op) + " " + std::string(path));
    return 0;
  });
  const std::string name = std::string("USER.SL2") + '\0' + "/USER.SL2";
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreate}) {
    EXPECT_EQ(FailureOf([&] { File f(name, mode); }), 64);
  }
  EXPECT_EQ(FailureOf([&] { RemoveFile(name); }), 64);
  EXPECT_FALSE(FileExists(name));
  EXPECT_EQ(ops, std::vector<std::string>{});
  EXPECT_EQ(dir_.Read("USER.SL2"), "0123456789");
}

TEST_F(FilesFile, HostRecordsMustBeRegularFilesAndNeverWait) {
  dir_.Write("USER.SL2", "0123456789");
  ASSERT_EQ(mkfifo((dir_ / "FIFO.SL2").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ / "DIR.SL2").c_str(), 0700), 0);
  struct Case {
    std::string path;
    int number;
  };
  const Case cases[] = {
      {"USER.SL2", 0}, {"FIFO.SL2", 75}, {"DIR.SL2", 75}, {"/dev/null", 75}, {"/dev/zero", 75}};
  for (const Case& c : cases) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
      EXPECT_EQ(FailureOf([&] { File f(c.path, mode); }), c.number) << c.path;
    }
  }
}

}  // namespace
}  // namespace vl
