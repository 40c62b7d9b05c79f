// The real vouchln on a port in a private mount namespace: a pseudo-terminal
// bound over /dev/ttyS0, the test holding its far end as the caller's modem.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/device_holder.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/lock_holder.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

const std::string kQuestionEnd = "/n\x1b[0;31m] ";

class PortDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
    if (access("/run/lock", F_OK) != 0) GTEST_SKIP() << "no /run/lock to bind over";
    test::Shell("mkdir -p " + Quote(locks));
  }

  // The door with /dev/ttyS0 bound to `ttyS0` and the test's lock directory
  // over /run/lock; `before` runs first in the namespace, `door` is how the
  // door is started (exec'd by default, so that its PID is the one filed).
  std::unique_ptr<Tmux> Start(test::FarEnd& ttyS0, const std::string& before = "",
                              const std::string& door = "exec ") {
    std::string inner = test::BindPort(ttyS0.slave()) + "mount --bind " + Quote(locks) +
                        " /run/lock && " + before + door + Quote(test::Door()) + " " +
                        Quote(fx.hostDir);
    return std::make_unique<Tmux>(test::ReportingCommand("unshare -m ", inner, pidFile),
                                  fx.doorDir);
  }

  std::string Lock(const std::string& name) const { return fx.Read(locks + "LCK.." + name); }
  bool Locked(const std::string& name) const { return fx.Exists(locks + "LCK.." + name); }

  HostFixture fx;
  const std::string pidFile = fx.root + "door.pid";
  const std::string locks = fx.root + "locks/";
};

std::string Ten(int pid) {
  return test::LockText(pid);
}

// The failure number the pane shows, empty when none.
std::string FailureShown(Tmux& t) {
  std::vector<std::string> rows = t.Rows();
  for (size_t at = 0; at + 1 < rows.size(); ++at)
    if (rows[at] == "A fatal error has occured!") return rows[at + 1];
  return "";
}

TEST_F(PortDoor, ACallerWhoReadsLateStillGetsTheLastBytes) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    auto t = Start(far);
    test::AwaitOnBoundPort(*t, far, kQuestionEnd);
    if (HasFatalFailure() || IsSkipped()) return;
    const size_t asked = far.got.find(kQuestionEnd) + kQuestionEnd.size();
    ASSERT_TRUE(far.Send("n"));
    // The door is gone before the far end reads its answer.
    ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
    far.Drain(0.5);
    EXPECT_EQ(far.got.substr(asked), "\x1b[1;37mNo\r\n");
  }
}

TEST_F(PortDoor, ADeviceNamedForCom1IsUsedAndLockedUntilEveryEnd) {
  struct End {
    const char* what;
    std::string before;  // set up in the namespace
    bool (*end)(test::FarEnd& far, int pid);
    bool failure;
  };
  const End ends[] = {
      {"answered No", "", [](test::FarEnd& far, int) { return far.Send("n"); }, false},
      {"carrier lost", "",
       [](test::FarEnd& far, int) {
         far.HangUp();
         return true;
       },
       false},
      {"SIGTERM", "", [](test::FarEnd&, int pid) { return kill(pid, SIGTERM) == 0; }, false},
      {"SIGHUP", "", [](test::FarEnd&, int pid) { return kill(pid, SIGHUP) == 0; }, false},
      {"SIGINT", "", [](test::FarEnd&, int pid) { return kill(pid, SIGINT) == 0; }, false},
      // PHONE cannot be read: a failure once the port is open.
      {"a failure", "rm -f PHONE.ANS && mkdir PHONE.ANS && ",
       [](test::FarEnd& far, int) { return far.Send("y"); }, true},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    test::FarEnd decoy, far;
    ASSERT_TRUE(decoy.ok() && far.ok());
    const std::string modem = fx.root + "modem";
    test::Shell("ln -sfn " + Quote(far.slave()) + " " + Quote(modem));
    auto t = Start(decoy, e.before + "export VOUCHLINE_COM1=" + Quote(modem) + " && ");
    const int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t->Text();
    test::AwaitOnBoundPort(*t, far, kQuestionEnd);
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string pts = far.slave().substr(far.slave().rfind('/') + 1);
    EXPECT_EQ(Lock(pts), Ten(pid));
    // The link's name too, as minicom -D names the lock.
    EXPECT_EQ(Lock("modem"), Ten(pid));
    EXPECT_FALSE(Locked("ttyS0"));
    ASSERT_TRUE(e.end(far, pid));
    ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
    EXPECT_EQ(FailureShown(*t), e.failure ? "75" : "") << t->Text();
    EXPECT_FALSE(Locked(pts));
    EXPECT_FALSE(Locked("modem"));
    decoy.Drain(0.1);
    EXPECT_EQ(decoy.got, "");
    test::Shell("rm -f " + Quote(pidFile));
  }
}

// A host under an emulator that keeps the serial port open: the door goes
// on, and the sysop log names the other reader of the line.
TEST_F(PortDoor, AnotherProgramWithTheLineOpenIsNamedInTheLog) {
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  test::DeviceHolder emulator(far.slave(), "dosbox-x");
  ASSERT_TRUE(emulator.holding());
  const std::string conf = fx.root + "vouchline.conf";
  const std::string log = fx.root + "vouchline.log";
  fx.Write(conf, "log = " + log + "\n");
  auto t = Start(far, "export VOUCHLINE_CONF=" + Quote(conf) + " && ");
  test::AwaitOnBoundPort(*t, far, kQuestionEnd);
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(far.Send("n"));
  ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
  // The log's lines are written beside the call, so they are read once the
  // door has ended, which waits for them.
  const std::string warning =
      "] warning: PID " + std::to_string(emulator.pid()) +
      " \"dosbox-x\" has /dev/ttyS0 open too: it may read the caller's keys\n";
  const std::string lines = fx.Read(log);
  EXPECT_NE(lines.find(warning), std::string::npos) << lines;
  // Said before the call's first line, once.
  EXPECT_LT(lines.find(warning), lines.find("] info: call: user 2")) << lines;
  EXPECT_EQ(lines.find(warning, lines.find(warning) + 1), std::string::npos) << lines;
}

// COM1 named through two links, as the README advises (a name of the
// sysop's own for the by-id one): a program given any name on the way
// locks that name, and then holds the line.
TEST_F(PortDoor, Com1NamedThroughTwoLinksIsLockedUnderEveryName) {
  struct Case {
    const char* what;
    const char* held;  // the lock name another program holds; null: none
  };
  const Case cases[] = {
      {"none held", nullptr},
      {"the by-id name between", "usb-VL_Modem-if00"},
      {"the name given", "modem"},
      {"the device", "ttyS0"},
  };
  const char* const names[] = {"ttyS0", "modem", "usb-VL_Modem-if00"};
  const std::string modem = fx.root + "modem";
  const std::string byId = fx.root + "serial/by-id/usb-VL_Modem-if00";
  test::Shell("mkdir -p " + Quote(fx.root + "serial/by-id") + " && ln -sfn /dev/ttyS0 " +
              Quote(byId) + " && ln -sfn serial/by-id/usb-VL_Modem-if00 " + Quote(modem));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    test::Child other;
    if (c.held)
      test::Shell("printf '%10d\\n' " + std::to_string(other.pid()) + " > " +
                  Quote(locks + "LCK.." + c.held));
    auto t = Start(far, "export VOUCHLINE_COM1=" + Quote(modem) + " && ");
    const int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t->Text();
    if (!c.held) {
      test::AwaitOnBoundPort(*t, far, kQuestionEnd);
      if (HasFatalFailure() || IsSkipped()) return;
      for (const char* name : names) EXPECT_EQ(Lock(name), Ten(pid)) << name;
      ASSERT_TRUE(far.Send("n"));
    }
    ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
    if (t->Text().find("BIND-FAILED") != std::string::npos)
      GTEST_SKIP() << "the bind did not take effect";
    EXPECT_EQ(FailureShown(*t), c.held ? "70" : "") << t->Text();
    // The door's locks go with it; the other program's stays.
    for (const char* name : names)
      EXPECT_EQ(Locked(name), c.held && std::string(name) == c.held) << name;
    if (c.held) {
      far.Drain(0.2);
      EXPECT_EQ(far.got, "");
    }
    test::Shell("rm -f " + Quote(pidFile) + " " + Quote(locks) + "LCK..*");
  }
}

TEST_F(PortDoor, ASecondDoorOnTheLineIsRefusedAndTheFirstGoesOn) {
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  auto first = Start(far);
  const int pid = test::WaitForPid(pidFile);
  test::AwaitOnBoundPort(*first, far, kQuestionEnd);
  if (HasFatalFailure() || IsSkipped()) return;
  const size_t before = far.got.size();
  test::Shell("rm -f " + Quote(pidFile));
  auto second = Start(far);
  ASSERT_EQ(second->WaitExit(10), 0) << second->Text();
  EXPECT_EQ(FailureShown(*second), "70") << second->Text();
  EXPECT_EQ(Lock("ttyS0"), Ten(pid));
  // The refused door never touched the line.
  far.Drain(0.2);
  EXPECT_EQ(far.got.size(), before) << far.got.substr(before);
  ASSERT_TRUE(far.Send("n"));
  far.ReadUntil("No\r\n", 5, before);
  EXPECT_EQ(far.got.substr(before), "\x1b[1;37mNo\r\n");
  EXPECT_EQ(first->WaitExit(10), 0);
  EXPECT_FALSE(Locked("ttyS0"));
}

TEST_F(PortDoor, AStaleLockIsTakenOverAndTheHostsIsKept) {
  struct Case {
    const char* what;
    std::string before;
    std::string door;
    bool doorsLock;  // else the lock is the host's, as it was
  };
  const Case cases[] = {
      {"a dead PID's", "printf '  99999999\\n' > /run/lock/LCK..ttyS0 && ", "exec ", true},
      {"one of no PID", "echo busy > /run/lock/LCK..ttyS0 && ", "exec ", true},
      // The shell that starts the door holds it, as a host would.
      {"the host's", "printf '%10d\\n' $$ > /run/lock/LCK..ttyS0 && ", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    auto t = Start(far, c.before, c.door);
    const int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0);
    test::AwaitOnBoundPort(*t, far, kQuestionEnd);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(Lock("ttyS0"), Ten(pid));
    ASSERT_TRUE(far.Send("n"));
    ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
    // The door's own goes with it; the host's stays as it was.
    EXPECT_EQ(Lock("ttyS0"), c.doorsLock ? "" : Ten(pid));
    test::Shell("rm -f " + Quote(pidFile) + " " + Quote(locks) + "LCK..ttyS0");
  }
}

// picocom and tio lock the line with flock(2) on the device.
TEST_F(PortDoor, AFlockOnTheLineRefusesTheDoorUnlessTheHostHoldsIt) {
  struct Case {
    const char* what;
    bool stranger;     // held by a program beside the door, else by its host
    std::string door;  // how the door is started
  };
  const std::string err = fx.root + "stderr";
  const Case cases[] = {
      // No screen of its own: the failure's line goes to stderr.
      {"by a program beside it", true, "exec </dev/null >/dev/null 2>" + Quote(err) + "; exec "},
      {"by the host", false, "exec flock /dev/ttyS0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    std::optional<test::FlockHolder> holder;
    if (c.stranger) {
      holder.emplace(far.slave());
      ASSERT_TRUE(holder->holding());
    }
    auto t = Start(far, "", c.door);
    if (c.stranger) {
      ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
      if (t->Text().find("BIND-FAILED") != std::string::npos)
        GTEST_SKIP() << "the bind did not take effect";
      EXPECT_NE(fx.Read(err).find("failure 70 (permission denied): /dev/ttyS0 locked by PID " +
                                  std::to_string(holder->pid()) + " \"flock\" (flock)"),
                std::string::npos)
          << fx.Read(err);
      EXPECT_FALSE(Locked("ttyS0"));
      far.Drain(0.2);
      EXPECT_EQ(far.got, "");
    } else {
      test::AwaitOnBoundPort(*t, far, kQuestionEnd);
      if (HasFatalFailure() || IsSkipped()) return;
      ASSERT_TRUE(far.Send("n"));
      ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
      EXPECT_EQ(FailureShown(*t), "") << t->Text();
    }
    test::Shell("rm -f " + Quote(pidFile));
  }
}

TEST_F(PortDoor, WhileTheDoorRunsFlockOnTheLineIsRefused) {
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  auto t = Start(far);
  test::AwaitOnBoundPort(*t, far, kQuestionEnd);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(test::TryFlock(far.slave()), 1);
  ASSERT_TRUE(far.Send("n"));
  ASSERT_EQ(t->WaitExit(10), 0) << t->Text();
  EXPECT_EQ(test::TryFlock(far.slave()), 0);
}

TEST_F(PortDoor, ThePortCheckAsksTheModemOnTheDeviceNamedForCom1) {
  test::FarEnd decoy, far;
  ASSERT_TRUE(decoy.ok() && far.ok());
  const std::string modem = fx.root + "modem";
  test::Shell("ln -sfn " + Quote(far.slave()) + " " + Quote(modem));
  std::thread answering([&] {
    if (far.ReadUntil("AT\r", 10)) far.Send("AT\r\r\nOK\r\n");
    if (far.ReadUntil("ATI\r", 10)) far.Send("ATI\r\r\nVL Test Modem 1.0\r\n\r\nOK\r\n");
  });
  int status = -1;
  std::string out = test::Shell(
      test::InPrivateMounts(test::BindPort(decoy.slave()) + "VOUCHLINE_COM1=" + Quote(modem) +
                            " exec " + Quote(test::Door()) + " --check-port COM1 2400") +
          " 2>&1",
      &status);
  answering.join();
  if (out.find("BIND-FAILED") != std::string::npos) GTEST_SKIP() << "the bind did not take effect";
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(
      out.find("Port:    COM1 is " + modem + " (VOUCHLINE_COM1)\nDevice:  " + far.slave() + "\n"),
      0u)
      << out;
  EXPECT_NE(out.find("Line:    2400 bit/s"), std::string::npos) << out;
  EXPECT_NE(out.find("Reply:   VL Test Modem 1.0\nReply:   OK\nFix:     nothing found\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(far.got, "AT\rATI\r");
  decoy.Drain(0.1);
  EXPECT_EQ(decoy.got, "");
}

}  // namespace
}  // namespace vl
