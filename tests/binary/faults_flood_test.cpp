// A caller whose keys never stop, on a real pseudo-terminal bound over
// COM1: while the far end writes as fast as the door reads, the local
// screen's status line still turns with the clock (it used to freeze on
// one time for as long as the keys came), and an end signal still ends the
// door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Tmux;

// The time on the pane's status line (row 25), "" when there is none.
std::string StatusTime(Tmux& t) {
  const std::vector<std::string> rows = t.Rows();
  if (rows.size() < 25) return "";
  const size_t at = rows[24].find("Time:  ");
  return at == std::string::npos ? "" : rows[24].substr(at + 7, 8);
}

TEST(KeyFloodOnALine, TheStatusLineTurnsWhileTheKeysKeepComing) {
  if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
  HostFixture fx;
  test::MailingBoard(fx);
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  const std::string pidFile = fx.root + "door.pid";
  Tmux t(test::BoundDoorCommand(far.slave(), fx.hostDir, pidFile), fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();
  ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(t, far, "/n\x1b[0;31m] "));
  if (::testing::Test::IsSkipped()) return;
  ASSERT_TRUE(far.Send("y"));
  ASSERT_TRUE(far.ReadUntil("("));
  ASSERT_TRUE(far.Send("4165551234\r"));
  ASSERT_TRUE(far.ReadUntil("PW: "));

  // The flood: no CR, so the password entry never ends; what the door
  // echoes is read on meanwhile.
  fcntl(far.fd(), F_SETFL, fcntl(far.fd(), F_GETFL) | O_NONBLOCK);
  std::atomic<bool> stop = false;
  std::atomic<long> sent = 0;
  std::thread flood([&] {
    const std::string keys(4096, 'x');
    while (!stop) {
      ssize_t n = write(far.fd(), keys.data(), keys.size());
      if (n > 0) sent += n;
      pollfd p{far.fd(), POLLOUT, 0};
      if (n <= 0) poll(&p, 1, 10);
    }
  });
  std::set<std::string> times;
  const bool turned = test::Eventually([&] {
    far.Drain(0.005);
    times.insert(StatusTime(t));
    times.erase("");
    return times.size() >= 3;
  });
  const long during = sent;
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int code = t.WaitExit(10);
  stop = true;
  flood.join();
  EXPECT_TRUE(turned) << "the status line showed only " << times.size() << " times\n" << t.Text();
  // The keys kept coming all along: more than the line's buffer holds.
  EXPECT_GT(during, 64 * 1024);
  EXPECT_EQ(code, 0) << t.Text();
}

}  // namespace
}  // namespace vl
