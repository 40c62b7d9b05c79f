// Opens that could wait: every File is a regular file opened without
// waiting, whatever stands at its name (a FIFO, a link to one, a device, a
// directory); a file under another process's write lease is waited for
// only as long as the lease's holder takes, and an end signal ends that
// wait while the kernel still holds the break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/door_config.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/stream_read.h"
#include "tests/support/eventually.h"
#include "tests/support/lease_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// What `open` gave in a child (the failure number, 0 when it opened, -2 for
// anything else thrown), or -1 when the child was still in it after the
// guard's time: a hang fails the test instead of holding it.
int InGuardedChild(const std::function<void()>& open) {
  int result[2];
  if (pipe(result) != 0) return -3;
  pid_t pid = fork();
  if (pid == 0) {
    int got = 0;
    try {
      open();
    } catch (const Failure& f) {
      got = f.number();
    } catch (...) {
      got = -2;
    }
    _exit(write(result[1], &got, sizeof got) == sizeof got ? 0 : 1);
  }
  close(result[1]);
  bool ended = test::Eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  int got = -1;
  if (!ended || read(result[0], &got, sizeof got) != sizeof got) got = -1;
  close(result[0]);
  return got;
}

TEST(FilesWait, NothingButARegularFileIsOpenedAndNoOpenWaits) {
  test::TempDir dir(true);
  ASSERT_EQ(mkfifo((dir / "FIFO.CFG").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "TARGET").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "TARGET").c_str(), (dir / "LINK.CFG").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "NULL.CFG").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "DIR.CFG").c_str(), 0700), 0);
  struct Mode {
    const char* what;
    OpenMode mode;
  };
  const Mode kModes[] = {{"read", OpenMode::kRead},
                         {"read-write", OpenMode::kReadWrite},
                         {"read-write-create", OpenMode::kReadWriteCreate},
                         {"create", OpenMode::kCreate},
                         {"append", OpenMode::kAppend}};
  for (const char* name : {"FIFO.CFG", "LINK.CFG", "NULL.CFG", "DIR.CFG"}) {
    for (const Mode& m : kModes) {
      EXPECT_EQ(InGuardedChild([&] { File f(name, m.mode); }), 75) << name << " " << m.what;
    }
  }
  // The editor's and the door's own reads of VOUCHLN.CFG.
  for (const char* name : {"FIFO.CFG", "LINK.CFG"}) {
    std::filesystem::rename(dir / name, dir / kDoorConfigName);
    EXPECT_EQ(InGuardedChild([] {
                DoorConfig c;
                ReadDoorConfig(c);
              }),
              75)
        << name;
    EXPECT_EQ(InGuardedChild([] { LoadDoorConfig(); }), 0) << name;
    std::filesystem::remove(dir / kDoorConfigName);
  }
}

// One way to open a file the programs have.
struct Opener {
  const char* what;
  // Opens `path` and returns what it read ("" for none).
  std::function<std::string(const std::string& path)> open;
};

const Opener kOpeners[] = {
    {"File for reading",
     [](const std::string& p) {
       File f(p, OpenMode::kRead);
       std::array<uint8_t, 5> b{};
       f.ReadAt(0, b);
       return std::string(b.begin(), b.end());
     }},
    {"File for writing",
     [](const std::string& p) {
       File f(p, OpenMode::kReadWrite);
       return std::to_string(f.Size());
     }},
    {"FileExists", [](const std::string& p) { return std::string(FileExists(p) ? "yes" : "no"); }},
    {"StreamFile",
     [](const std::string& p) {
       StreamFile f(p);
       std::array<uint8_t, 5> b{};
       size_t n = f.Read(b, {});
       return std::string(b.begin(), b.begin() + static_cast<long>(n));
     }},
};

const std::string kWhatOpens[] = {"hello", "5", "yes", "hello"};

class LeasedFile : public ::testing::Test {
 protected:
  void TearDown() override { endSignal = 0; }
  test::TempDir dir_{true};
  std::string path_ = dir_ / "VOUCHLN.CFG";
};

// The holder lets go once the open has started the break: the open goes on
// and reads the file (FileExists took a list under a lease for a missing
// one, and StreamFile failed).
TEST_F(LeasedFile, TheOpenGoesOnOnceTheHolderLetsGo) {
  for (size_t i = 0; i < std::size(kOpeners); ++i) {
    SCOPED_TRACE(kOpeners[i].what);
    dir_.Write("VOUCHLN.CFG", "hello");
    test::LeaseHolder lease(path_);
    if (!lease.whyNot().empty()) GTEST_SKIP() << lease.whyNot();
    std::thread letGo([&] {
      if (test::Eventually([&] { return lease.Breaking(); })) lease.Release();
    });
    std::string got;
    try {
      got = kOpeners[i].open(path_);
    } catch (const Failure& f) {
      got = DescribeFailure(f);
    }
    letGo.join();
    EXPECT_EQ(got, kWhatOpens[i]);
  }
}

// An end signal while the kernel holds the break ends the open there, long
// before the kernel would give up on the holder (it used to wait out the
// whole lease-break-time).
TEST_F(LeasedFile, AnEndSignalEndsTheOpenInsideTheBreak) {
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.what);
    dir_.Write("VOUCHLN.CFG", "hello");
    test::LeaseHolder lease(path_);
    if (!lease.whyNot().empty()) GTEST_SKIP() << lease.whyNot();
    std::thread signal([&] {
      if (test::Eventually([&] { return lease.Breaking(); })) endSignal = SIGTERM;
    });
    bool ended = false;
    try {
      o.open(path_);
    } catch (const EndRequested&) {
      ended = true;
    } catch (const Failure&) {
    }
    signal.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(lease.Breaking());
    endSignal = 0;
  }
}

// A StreamFile's tick runs while the break is waited out, so the door's
// step boundary (carrier, time limit) and a list reader's stop get through.
TEST_F(LeasedFile, TheStreamsTickRunsDuringTheBreakAndMayEndIt) {
  struct Stop {};
  dir_.Write("VOUCHLN.CFG", "hello");
  test::LeaseHolder lease(path_);
  if (!lease.whyNot().empty()) GTEST_SKIP() << lease.whyNot();
  int ticks = 0;
  EXPECT_THROW(StreamFile f(path_,
                            [&] {
                              if (lease.Breaking() && ++ticks == 3) throw Stop{};
                            }),
               Stop);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace vl
