// VOUCHLN.HIS on disk: made 0640, never through a link, its torn tail cut
// before an append, compacted in place, taken turns at under flock.
#include "door/limits/history_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::TempDir;

constexpr int64_t kNoon = 787492800;
constexpr int64_t kDay = 86400;

HistoryRecord Rec(uint64_t id, int64_t time, std::string number = "5551234") {
  return {id, time, std::move(number), DialOutcome::kUnderWay, 2, "JOHN DOE"};
}

std::string Bytes(const std::vector<HistoryRecord>& records) {
  std::string bytes;
  for (const HistoryRecord& r : records) {
    HistoryBytes b = EncodeRecord(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

std::vector<HistoryRecord> OnDisk(const TempDir& dir) {
  std::string bytes = dir.Read(kHistoryFile);
  return DecodeHistory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .records;
}

int FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.number();
  }
  return 0;
}

class HistoryOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = umask(022); }
  void TearDown() override {
    SetFaultHook(nullptr);
    umask(oldMask_);
  }
  TempDir dir{true};
  HistoryIo io;
  mode_t oldMask_ = 0;
};

TEST_F(HistoryOnDisk, MissingIsNothingToCountAndReadingMakesNoFile) {
  HistoryRead r = ReadHistory(io);
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.contents.records.empty());
  EXPECT_FALSE(FileExists(kHistoryFile));
}

TEST_F(HistoryOnDisk, TheFirstRecordMakesTheFile0640) {
  {
    HistoryWriter w(io);
    ASSERT_TRUE(w.locked());
    EXPECT_TRUE(w.created());
    w.Append(Rec(1, kNoon));
  }
  struct stat st {};
  ASSERT_EQ(lstat(kHistoryFile, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({Rec(1, kNoon)}));
  HistoryWriter again(io);
  EXPECT_FALSE(again.created());
}

TEST_F(HistoryOnDisk, EmptyFileHoldsNoRecordsAndTakesOne) {
  dir.Write(kHistoryFile, "");
  HistoryRead r = ReadHistory(io);
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.locked);
  EXPECT_TRUE(r.contents.records.empty());
  HistoryWriter w(io);
  w.Append(Rec(1, kNoon));
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({Rec(1, kNoon)}));
}

// A crash or a full disk left part of a record: the next one goes where a
// whole record would, and reads back whole.
TEST_F(HistoryOnDisk, AnAppendCutsATornTailFirstAtEveryByte) {
  const std::string two = Bytes({Rec(1, kNoon, "5551111"), Rec(2, kNoon, "5552222")});
  const std::string torn = Bytes({Rec(3, kNoon, "5553333")});
  for (size_t cut = 1; cut < kHistoryRecordSize; ++cut) {
    dir.Write(kHistoryFile, two + torn.substr(0, cut));
    ASSERT_EQ(ReadHistory(io).contents.tornBytes, static_cast<int64_t>(cut));
    {
      HistoryWriter w(io);
      EXPECT_EQ(w.contents().records.size(), 2u);
      w.Append(Rec(4, kNoon, "5554444"));
    }
    EXPECT_EQ(dir.Read(kHistoryFile), two + Bytes({Rec(4, kNoon, "5554444")})) << cut;
  }
}

TEST_F(HistoryOnDisk, NeverThroughALinkNorIntoAnythingButAPlainFile) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool readable;  // reading it is harmless
  };
  const std::string target = dir / "target";
  const Case cases[] = {
      {"symbolic link to a file", [&] { ASSERT_EQ(symlink(target.c_str(), kHistoryFile), 0); },
       false},
      {"dangling symbolic link",
       [&] { ASSERT_EQ(symlink((dir / "nowhere").c_str(), kHistoryFile), 0); }, false},
      {"hard link", [&] { ASSERT_EQ(link(target.c_str(), kHistoryFile), 0); }, true},
      {"directory", [&] { ASSERT_EQ(mkdir(kHistoryFile, 0755), 0); }, false},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(kHistoryFile, 0644), 0); }, false},
  };
  const std::string kept = Bytes({Rec(1, kNoon)});
  for (const Case& c : cases) {
    dir.Write("target", kept);
    c.make();
    EXPECT_EQ(FailureOf([&] { HistoryWriter w(io); }), failure::kPathAccess) << c.what;
    if (c.readable) {
      EXPECT_EQ(FailureOf([&] { EXPECT_EQ(ReadHistory(io).contents.records.size(), 1u); }), 0)
          << c.what;
    } else {
      EXPECT_EQ(FailureOf([&] { ReadHistory(io); }), failure::kPathAccess) << c.what;
    }
    EXPECT_EQ(dir.Read("target"), kept) << c.what;
    EXPECT_FALSE(FileExists(dir / "nowhere")) << c.what;
    std::error_code ec;
    std::filesystem::remove(kHistoryFile, ec);
  }
}

TEST_F(HistoryOnDisk, UnreadableOrFullIsAFailureAndTheFileStaysAsItWas) {
  const std::string before = Bytes({Rec(1, kNoon)});
  struct Case {
    const char* what;
    const char* op;
    int err;
    int number;
    bool write;
  };
  const Case cases[] = {
      {"unreadable for reading", "open", EACCES, failure::kPermissionDenied, false},
      {"unreadable for writing", "open", EACCES, failure::kPermissionDenied, true},
      {"a read error", "read", EIO, failure::kDeviceIo, false},
      {"a full disk", "write", ENOSPC, failure::kDiskFull, true},
      {"over quota", "write", EDQUOT, failure::kDiskFull, true},
  };
  for (const Case& c : cases) {
    dir.Write(kHistoryFile, before);
    SetFaultHook([&](std::string_view op, std::string_view path) {
      return op == c.op && path == kHistoryFile ? c.err : 0;
    });
    int got = FailureOf([&] {
      if (!c.write) {
        ReadHistory(io);
        return;
      }
      HistoryWriter w(io);
      w.Append(Rec(2, kNoon));
    });
    SetFaultHook(nullptr);
    EXPECT_EQ(got, c.number) << c.what;
    EXPECT_EQ(dir.Read(kHistoryFile), before) << c.what;
  }
}

TEST_F(HistoryOnDisk, ReadersShareWritersWaitAndCanGiveUp) {
  dir.Write(kHistoryFile, Bytes({Rec(1, kNoon)}));
  int other = open(kHistoryFile, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  int waits = 0;
  io.wait = [&] { return ++waits < 3; };

  ASSERT_EQ(flock(other, LOCK_SH), 0);
  HistoryRead shared = ReadHistory(io);
  EXPECT_TRUE(shared.locked);
  EXPECT_EQ(shared.contents.records.size(), 1u);
  EXPECT_EQ(waits, 0);
  {
    HistoryWriter w(io);
    EXPECT_FALSE(w.locked());
    EXPECT_EQ(waits, 3);
  }

  ASSERT_EQ(flock(other, LOCK_EX), 0);
  waits = 0;
  HistoryRead held = ReadHistory(io);
  EXPECT_TRUE(held.found);
  EXPECT_FALSE(held.locked);
  EXPECT_TRUE(held.contents.records.empty());
  EXPECT_EQ(waits, 3);

  // Let go while the writer waits: it gets the lock on its next try.
  waits = 0;
  io.wait = [&] {
    if (++waits == 2) flock(other, LOCK_UN);
    return true;
  };
  HistoryWriter w(io);
  EXPECT_TRUE(w.locked());
  EXPECT_EQ(waits, 2);
  close(other);
}

TEST_F(HistoryOnDisk, CompactedWhenMoreThanTwiceTheLiveRecords) {
  const LimitSettings limits{ParseLimit("3 per 24h"), std::nullopt};
  // Two that have run out, one that still counts.
  std::vector<HistoryRecord> records = {Rec(1, kNoon - 2 * kDay), Rec(2, kNoon - kDay),
                                        Rec(3, kNoon - 60)};
  dir.Write(kHistoryFile, Bytes(records));
  {
    // After it: 4 records, 2 live; not more than twice.
    HistoryWriter w(io);
    EXPECT_FALSE(AppendKept(w, Rec(4, kNoon), limits, kNoon));
  }
  EXPECT_EQ(OnDisk(dir).size(), 4u);
  {
    // 5 records, 3 live: still kept.
    HistoryWriter w(io);
    EXPECT_FALSE(AppendKept(w, Rec(5, kNoon + 1), limits, kNoon + 1));
  }
  {
    // A day later only the new one lives: 6 records, 1 live.
    HistoryWriter w(io);
    EXPECT_TRUE(AppendKept(w, Rec(6, kNoon + 2 * kDay), limits, kNoon + 2 * kDay));
  }
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({Rec(6, kNoon + 2 * kDay)}));
}

TEST_F(HistoryOnDisk, CompactionDropsDamagedRecordsAndATornTail) {
  const LimitSettings limits{ParseLimit("3 per 24h"), std::nullopt};
  std::string bytes = Bytes({Rec(1, kNoon - 3 * kDay), Rec(2, kNoon - 3 * kDay),
                             Rec(5, kNoon - 3 * kDay), Rec(3, kNoon)});
  bytes[10] ^= 1;  // record 1 damaged
  dir.Write(kHistoryFile, bytes + "torn");
  {
    HistoryWriter w(io);
    EXPECT_TRUE(AppendKept(w, Rec(4, kNoon + 5), limits, kNoon + 5));
  }
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({Rec(3, kNoon), Rec(4, kNoon + 5)}));
}

TEST_F(HistoryOnDisk, AnOutcomeGoesIntoEveryCopyOfItsRecord) {
  // A compaction cut short left record 7 twice.
  dir.Write(kHistoryFile, Bytes({Rec(7, kNoon), Rec(8, kNoon), Rec(7, kNoon)}));
  {
    HistoryWriter w(io);
    EXPECT_TRUE(w.SetOutcome(7, DialOutcome::kVerified));
    EXPECT_FALSE(w.SetOutcome(9, DialOutcome::kVerified));
  }
  HistoryRecord verified = Rec(7, kNoon);
  verified.outcome = DialOutcome::kVerified;
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({verified, Rec(8, kNoon), verified}));
}

TEST_F(HistoryOnDisk, RewriteKeepsTheLockedFileItself) {
  dir.Write(kHistoryFile, Bytes({Rec(1, kNoon), Rec(2, kNoon), Rec(3, kNoon)}));
  struct stat before {};
  ASSERT_EQ(stat(kHistoryFile, &before), 0);
  {
    HistoryWriter w(io);
    std::vector<HistoryRecord> keep = {Rec(2, kNoon)};
    w.Rewrite(keep);
    EXPECT_EQ(w.contents().records, keep);
  }
  struct stat after {};
  ASSERT_EQ(stat(kHistoryFile, &after), 0);
  // Others may be waiting on this very file's lock.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir.Read(kHistoryFile), Bytes({Rec(2, kNoon)}));
}

}  // namespace
}  // namespace vl
