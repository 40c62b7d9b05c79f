// The real vouchln reading a number list that never ends (/dev/zero) or
// never comes (a FIFO held open without data): SIGTERM and SIGHUP still end
// it as they do elsewhere, exit 0 with the terminal cooked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

// Waits until process `pid` has `path` open.
bool WaitOpenIn(int pid, const std::string& path, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec))
      if (std::filesystem::read_symlink(e.path(), ec) == path) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(EndlessList, AnEndSignalEndsTheDoorWhileAListIsRead) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* list;
    bool fifo;  // else /dev/zero
    int signal;
  };
  const Case cases[] = {
      {"BADNUM.SL2 /dev/zero, SIGTERM", "BADNUM.SL2", false, SIGTERM},
      {"GOODNUM.SL2 /dev/zero, SIGHUP", "GOODNUM.SL2", false, SIGHUP},
      {"GOODNUM.SL2 a FIFO, SIGTERM", "GOODNUM.SL2", true, SIGTERM},
      {"VERIFY.SL2 a FIFO, SIGHUP", "VERIFY.SL2", true, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteAll();
    const std::string target = c.fifo ? fx.root + "fifo" : "/dev/zero";
    int writer = -1;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      writer = open(target.c_str(), O_RDWR | O_CLOEXEC);  // held open, never written
      ASSERT_GE(writer, 0);
    }
    fx.Remove(c.list);
    ASSERT_EQ(symlink(target.c_str(), (fx.doorDir + c.list).c_str()), 0);
    const std::string pidFile = fx.root + "door.pid";
    Tmux t(test::ReportingCommand("", "exec " + Quote(test::Door()) + " " + Quote(fx.hostDir),
                                  pidFile),
           fx.doorDir);
    int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t.Text();
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys("4165551234");
    t.Keys("Enter", false);
    ASSERT_TRUE(WaitOpenIn(pid, target)) << "the list is not being read\n" << t.Text();
    ASSERT_EQ(kill(pid, c.signal), 0);
    const int code = t.WaitExit(10);
    if (code < 0) kill(pid, SIGKILL);  // a door that ignored it is not left spinning
    EXPECT_EQ(code, 0) << t.Text();
    EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
    if (writer >= 0) close(writer);
  }
}

}  // namespace
}  // namespace vl
