// Other processes with the line's device open, found through /proc: any
// name of the same device counts, the door itself does not.
#include "platform/serial/sharers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/device_holder.h"
#include "tests/support/far_end.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

namespace fs = std::filesystem;

// A /proc of the test's: each process a directory with comm and fd links.
class FakeProc {
 public:
  void Process(const std::string& pid, const std::string& comm,
               std::initializer_list<std::string> fds) {
    dir_.Write("proc/" + pid + "/comm", comm + "\n");
    fs::create_directories(dir_ / ("proc/" + pid + "/fd"));
    int n = 0;
    for (const std::string& target : fds)
      fs::create_symlink(target, dir_ / ("proc/" + pid + "/fd/" + std::to_string(n++)));
  }
  std::string root() const { return dir_ / "proc"; }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  test::TempDir dir_;
};

TEST(DeviceSharers, EveryOtherProcessWithTheDeviceOpenUnderAnyName) {
  test::FarEnd line, other;
  ASSERT_TRUE(line.ok() && other.ok());
  FakeProc proc;
  proc.dir_.Write("notes.txt", "");
  fs::create_symlink(line.slave(), proc / "modem");
  const std::string self = std::to_string(getpid());
  proc.Process("812", "dosbox-x", {"/dev/null", line.slave()});
  proc.Process("90", "dosemu2", {proc / "modem"});     // by a link's name
  proc.Process("7", "getty", {other.slave()});         // another line
  proc.Process("33", "editor", {proc / "notes.txt"});  // no device at all
  proc.Process(self, "vouchln", {line.slave()});       // the door itself
  proc.Process("4a", "odd", {line.slave()});           // no process
  proc.Process("55", "gone", {proc / "deleted"});      // a dangling link
  proc.Process("66", "a\x1b[2Jname", {line.slave(), line.slave()});
  Sharers s = OtherOpeners(line.slave(), proc.root());
  ASSERT_EQ(s.found.size(), 3u);
  EXPECT_EQ(s.found[0].pid, 66);
  EXPECT_EQ(s.found[1].pid, 90);
  EXPECT_EQ(s.found[1].program, "dosemu2");
  EXPECT_EQ(s.found[2].pid, 812);
  EXPECT_EQ(SharerWarning(s.found[2], "/dev/ttyS0"),
            "PID 812 \"dosbox-x\" has /dev/ttyS0 open too: it may read the caller's keys");
  // A name from the process table cannot forge a log line.
  EXPECT_EQ(SharerWarning(s.found[0], "/dev/ttyS0"),
            "PID 66 \"a?[2Jname\" has /dev/ttyS0 open too: it may read the caller's keys");
  EXPECT_EQ(s.unseen, 0);
  // Not a device: the same file, not another on its file system.
  EXPECT_EQ(OtherOpeners(proc / "notes.txt", proc.root()).found.size(), 1u);
  EXPECT_TRUE(OtherOpeners(proc / "missing", proc.root()).found.empty());
}

TEST(DeviceSharers, TheRealProcessTableShowsAHolder) {
  test::FarEnd line;
  ASSERT_TRUE(line.ok());
  EXPECT_TRUE(OtherOpeners(line.slave()).found.empty());
  test::DeviceHolder emulator(line.slave(), "dosbox-x");
  ASSERT_TRUE(emulator.holding());
  Sharers s = OtherOpeners(line.slave());
  ASSERT_EQ(s.found.size(), 1u);
  EXPECT_EQ(s.found[0].pid, emulator.pid());
  EXPECT_EQ(s.found[0].program, "dosbox-x");
}

}  // namespace
}  // namespace vl
