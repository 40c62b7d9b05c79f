// The real door with a log daemon that has stalled: /dev/log, in a private
// mount namespace, is a socket whose queue is full and that nobody reads.
// The door still reaches its first prompt and an end signal still ends it;
// the lines it could not send are counted into the first that gets through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/binaries.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_listener.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Tmux;

TEST(LogOfTheRealDoor, AStalledLogDaemonNeitherHoldsTheDoorNorItsEnd) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  const std::string sock = fx.root + "log";
  test::LogListener daemon(sock);
  ASSERT_TRUE(daemon.bound());
  ASSERT_TRUE(daemon.Fill());
  ASSERT_EQ(mkdir((fx.root + "ns").c_str(), 0755), 0);

  const std::string pidFile = fx.root + "door.pid";
  Tmux t(
      test::ReportingCommand(
          "unshare -m ", test::BindLog(sock, fx.root + "ns") + test::ExecDoor(fx.hostDir), pidFile),
      fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();
  const bool prompted = t.WaitFor("Do you wish to continue?");
  if (!prompted && t.Text().find("BIND-FAILED") != std::string::npos)
    GTEST_SKIP() << "the bind did not take effect";
  EXPECT_TRUE(prompted) << "held by the log\n" << t.Text();

  // The daemon catches up; the door's next line carries the count.
  const size_t fillers = daemon.Drain().size();
  EXPECT_GT(fillers, 0u);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
  const std::vector<std::string> lines = daemon.Drain();
  const std::string head = "vouchln[" + std::to_string(pid) + "]: ";
  bool counted = false, ended = false;
  for (const std::string& l : lines) {
    size_t at = l.find(head);
    if (at == std::string::npos) continue;
    std::string body = l.substr(at + head.size());
    if (body.find(" of this log dropped: the system log was not taking them") !=
            std::string::npos &&
        body.find_first_of("123456789") == 0)
      counted = true;
    if (body.find("ended by a signal") != std::string::npos) ended = true;
  }
  EXPECT_TRUE(counted && ended) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace vl
