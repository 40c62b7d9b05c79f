// The real door with a log daemon that has stalled: /dev/log, in a private
// mount namespace, is a socket whose queue is full and that nobody reads.
// The door still reaches its first prompt and an end signal still ends it;
// the lines it could not send are counted into the first that gets through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/binaries.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Tmux;

// A datagram socket at `path` that reads only when drained.
int Listen(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Fills the queue of the socket at `path` until it takes no more.
bool Fill(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool full = false;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    for (int i = 0; i < 100000 && !full; ++i)
      full = send(fd, "<14>filler", 10, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  if (fd >= 0) close(fd);
  return full;
}

std::vector<std::string> Drain(int fd) {
  std::vector<std::string> got;
  char buf[2048];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) >= 0;)
    got.emplace_back(buf, static_cast<size_t>(n));
  return got;
}

TEST(LogOfTheRealDoor, AStalledLogDaemonNeitherHoldsTheDoorNorItsEnd) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  const std::string sock = fx.root + "log";
  const int daemon = Listen(sock);
  ASSERT_GE(daemon, 0);
  ASSERT_TRUE(Fill(sock));
  ASSERT_EQ(mkdir((fx.root + "ns").c_str(), 0755), 0);

  const std::string pidFile = fx.root + "door.pid";
  Tmux t(
      test::ReportingCommand(
          "unshare -m ", test::BindLog(sock, fx.root + "ns") + test::ExecDoor(fx.hostDir), pidFile),
      fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();
  const bool prompted = t.WaitFor("Do you wish to continue?");
  if (!prompted && t.Text().find("BIND-FAILED") != std::string::npos) {
    close(daemon);
    GTEST_SKIP() << "the bind did not take effect";
  }
  EXPECT_TRUE(prompted) << "held by the log\n" << t.Text();

  // The daemon catches up; the door's next line carries the count.
  const size_t fillers = Drain(daemon).size();
  EXPECT_GT(fillers, 0u);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
  const std::vector<std::string> lines = Drain(daemon);
  close(daemon);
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
