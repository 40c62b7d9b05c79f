// The real door told to end while the mail utility runs: it ends at once
// and normally, and the utility, left running, still posts the whole mail;
// TEMP.TXT goes once it has finished.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/binaries.h"
#include "tests/support/eventually.h"
#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

using test::Eventually;

TEST(MailOfTheRealDoor, AnEndSignalWhileTheUtilityRunsLeavesItToPostTheMail) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  test::MailingBoard(fx);
  const std::string gate = fx.root + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // It reads TEMP.TXT only once the gate opens (20 s: a hang guard).
  const std::string slmail = fx.root + "bin/SLMAIL";
  fx.Write(slmail, "#!/bin/sh\nd='" + fx.root + "mail'\necho $$ > '" + fx.root +
                       "slmail.pid'\ntimeout 20 cat '" + gate +
                       "' >/dev/null\nprintf '%s\\0' \"$@\" > \"$d/1.args\"\n"
                       "cat TEMP.TXT > \"$d/1.txt\"\n");
  chmod(slmail.c_str(), 0755);

  const std::string pidFile = fx.root + "door.pid";
  Tmux t(test::ReportingCommand("", test::ExecDoor(fx.hostDir), pidFile), fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();
  const struct {
    const char* shown;
    std::string keys;
  } call[] = {
      {"Do you wish to continue?", "y"},
      {"PHONE screen", "4165551234\r"},
      {"PW:", "Quokka7\r"},
      {"verification:", "Quokka7\r"},
      {"Are you SURE you want to go on?", "\r"},
      {"PW:", "QUOKKA7\r"},
      {"Please press [SPACE]", " "},
  };
  for (const auto& step : call) {
    ASSERT_TRUE(t.WaitFor(step.shown)) << step.shown << "\n" << t.Text();
    std::string keys = step.keys;
    bool enter = !keys.empty() && keys.back() == '\r';
    if (enter) keys.pop_back();
    if (!keys.empty()) t.Keys(keys);
    if (enter) t.Keys("Enter", false);
  }
  ASSERT_TRUE(Eventually([&] { return fx.Exists(fx.root + "slmail.pid"); })) << t.Text();

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
  EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
  EXPECT_EQ(fx.MailRuns(), 0);
  EXPECT_TRUE(fx.Exists("TEMP.TXT")) << "taken from under the utility";

  // Opens once the utility is reading it.
  ASSERT_TRUE(Eventually([&] {
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    return fd >= 0 && close(fd) == 0;
  }));
  ASSERT_TRUE(Eventually([&] { return fx.MailRuns() == 1; }));
  EXPECT_TRUE(Eventually([&] { return !fx.Exists("TEMP.TXT"); }));
  EXPECT_EQ(fx.MailText(1).rfind("\r\n\\rdJOHN DOE\\no successfully completed CallBack", 0), 0u)
      << fx.MailText(1);
}

}  // namespace
}  // namespace vl
