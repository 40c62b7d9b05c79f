// The real vouchln with no screen of its own: a failure's detail goes to
// stderr when stdout is no terminal, and a door whose stdin and stdout are
// the caller's line sends the caller the very bytes of a door run in a
// terminal of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/fault_binary.h"
#include "tests/support/hang_guard.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

// The failure screen shows a number only; the detail follows on stderr once
// the terminal is back, below the door's last screen.
TEST(HeadlessDoor, FailureDetailGoesToStderrOnceTheTerminalIsBack) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  {
    SCOPED_TRACE("stdout a file");
    HostFixture fx;
    fx.Remove(fx.HostFile("CONFIG.SL2"));
    const std::string err = fx.root + "stderr";
    // A log file, so that no word about the machine's system log joins in.
    fx.Write(fx.root + "vouchline.conf", "log = " + fx.root + "vouchln.log\n");
    int status = -1;
    test::Shell("cd " + Quote(fx.doorDir) +
                    " && VOUCHLINE_CONF=" + Quote(fx.root + "vouchline.conf") + " " +
                    Quote(test::Door()) + " " + Quote(fx.hostDir) + " </dev/null >" +
                    Quote(fx.root + "stdout") + " 2>" + Quote(err),
                &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fx.Read(err), "vouchln: failure 53 (file not found): " + fx.hostDir +
                                "CONFIG.SL2: No such file or directory during start-up\n");
  }
  {
    SCOPED_TRACE("a terminal, stderr on it");
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
    fx.Remove("VERIFY.SL2");
    Tmux t(Quote(test::Door()) + " " + Quote(fx.hostDir), fx.doorDir);
    ASSERT_TRUE(t.WaitFor("continue? "));
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("("));
    t.Keys("4165551234");
    t.Keys("Enter", false);
    ASSERT_EQ(t.WaitExit(), 0) << t.Text();
    std::string screen;
    for (const std::string& row : t.Rows()) screen += row;
    size_t fatal = screen.find("A fatal error has occured!53");
    size_t detail = screen.find(
        "vouchln: failure 53 (file not found): VERIFY.SL2: No such file or directory during "
        "number screening");
    ASSERT_NE(fatal, std::string::npos) << t.Text();
    ASSERT_NE(detail, std::string::npos) << t.Text();
    EXPECT_LT(fatal, detail);
    EXPECT_LT(detail, screen.find("[exit 0]"));
  }
}

const std::string kAnswerChoice = "/n\x1b[0;31m] ";

// One scripted call from the caller's side: yes, a number, two passwords
// that differ, two that agree, no at the disconnect question, no at the
// opening question. Returns false when a prompt never came.
bool ScriptedCall(test::FarEnd& far) {
  struct Turn {
    const char* keys;
    const char* awaited;  // after the keys
  };
  const Turn turns[] = {
      {"", "continue? "},
      {"", kAnswerChoice.c_str()},
      {"y", "("},
      {"4165551234\r", "PW: "},
      {"abc\r", "verification: "},
      {"abd\r", "[SPACE]"},
      {" ", "PW: "},
      {"abc\r", "verification: "},
      {"abc\r", "go on? "},
      {"", kAnswerChoice.c_str()},
      {"n", "continue? "},
      {"", kAnswerChoice.c_str()},
  };
  size_t from = 0;
  for (const Turn& t : turns) {
    if (*t.keys) {
      from = far.got.size();
      if (!far.Send(t.keys)) return false;
    }
    if (!far.ReadUntil(t.awaited, 10, from)) return false;
    from = far.got.find(t.awaited, from) + std::string(t.awaited).size();
  }
  return far.Send("n") && far.WaitHangUp(10);
}

class DoorOnItsOwnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
  }
  // The shell words that bind the far end's pseudo-terminal over /dev/ttyS0
  // and start the door with `redirections`.
  std::string Inner(test::FarEnd& far, const std::string& redirections) {
    return test::BindPort(far.slave()) + test::ExecDoor(fx.hostDir) + redirections;
  }
  // Runs the door with the far end's line as its stdin, stdout and stderr
  // while `call` plays the caller; the door's exit code, -1 if it hung.
  int OnTheLine(test::FarEnd& far, const std::function<void()>& call) {
    const std::string pts = Quote(far.slave());
    const std::string cmd = "cd " + Quote(fx.doorDir) + " && exec unshare -m sh -c " +
                            Quote(Inner(far, " <" + pts + " >" + pts + " 2>" + pts));
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    call();
    int status = -1;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kHangGuard);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!WIFEXITED(status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WEXITSTATUS(status);
  }
  HostFixture fx;
};

TEST_F(DoorOnItsOwnLine, CallerGetsExactlyTheStreamOfADoorWithItsOwnTerminal) {
  // In a terminal of its own.
  test::FarEnd apart;
  ASSERT_TRUE(apart.ok());
  {
    Tmux t("unshare -m sh -c " + Quote(Inner(apart, "")), fx.doorDir);
    bool called = ScriptedCall(apart);
    if (!called && t.Text().find("BIND-FAILED") != std::string::npos)
      GTEST_SKIP() << "the bind did not take effect";
    ASSERT_TRUE(called) << "the caller got: " << apart.got << "\nscreen:\n" << t.Text();
    ASSERT_EQ(t.WaitExit(10), 0) << t.Text();
  }
  ASSERT_NE(apart.got.find("PASSWORDS DID NOT MATCH!!"), std::string::npos);

  // With the line as its stdin, stdout and stderr, as a host on a getty
  // hands it over.
  test::FarEnd same;
  ASSERT_TRUE(same.ok());
  bool called = false;
  EXPECT_EQ(OnTheLine(same, [&] { called = ScriptedCall(same); }), 0);
  ASSERT_TRUE(called) << "the caller got: " << same.got;
  EXPECT_EQ(same.got, apart.got);
}

TEST_F(DoorOnItsOwnLine, AFailureSendsTheCallerNothing) {
  // PHONE cannot be read: a failure once the caller has answered.
  fx.Remove("PHONE.ANS");
  test::Shell("mkdir " + Quote(fx.doorDir + "PHONE.ANS"));
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  bool asked = false;
  EXPECT_EQ(
      OnTheLine(far,
                [&] { asked = far.ReadUntil(kAnswerChoice) && far.Send("y") && far.WaitHangUp(); }),
      0);
  ASSERT_TRUE(asked) << "the caller got: " << far.got;
  const std::string answered = kAnswerChoice + "\x1b[1;37mYes\r\n";
  ASSERT_NE(far.got.find(answered), std::string::npos) << far.got;
  EXPECT_EQ(far.got.substr(far.got.find(answered) + answered.size()), "");
}

}  // namespace
}  // namespace vl
