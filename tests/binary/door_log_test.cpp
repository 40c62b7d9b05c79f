// The real vouchln where no log daemon listens (a private /dev without
// /dev/log): with a log file set, every event of a call lands there; with
// the system log, the door says once at its end that the lines went
// nowhere, and --check says so before any call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/binaries.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/private_mounts.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class NoLogDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
    ASSERT_EQ(mkdir((fx.root + "ns").c_str(), 0755), 0);
  }
  // `command` in a namespace whose /dev has no log socket, with `settings`.
  std::string Without(const std::string& settings, const std::string& command) {
    fx.Write(conf_, settings);
    return "unshare -m sh -c " + Quote(test::NoLog(fx.root + "ns") + "cd " + Quote(fx.doorDir) +
                                       " && VOUCHLINE_CONF=" + Quote(conf_) + " exec " + command);
  }
  HostFixture fx;
  const std::string conf_ = fx.root + "vouchline.conf";
  const std::string log_ = fx.root + "vouchline.log";
};

std::vector<std::string> Bodies(const std::string& text) {
  std::vector<std::string> bodies;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    size_t at = l.find("] ");
    bodies.push_back(at == std::string::npos ? "bad: " + l : l.substr(at + 2));
  }
  return bodies;
}

TEST_F(NoLogDaemon, ALogFileTakesEveryEventOfTheCall) {
  Tmux t(Without("log = " + log_ + "\n", Quote(test::Door()) + " " + Quote(fx.hostDir)),
         fx.doorDir);
  if (!t.WaitFor("Do you wish to continue?") && t.Text().find("BIND-FAILED") != std::string::npos)
    GTEST_SKIP() << "the namespace's /dev did not take";
  t.Keys("y");
  ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
  t.Keys("9055551234");
  t.Keys("Enter", false);
  ASSERT_TRUE(t.WaitFor("Please press [SPACE]")) << t.Text();
  t.Keys(" ");
  ASSERT_TRUE(t.WaitFor("(905) 555-1234")) << t.Text();
  ASSERT_TRUE(t.WaitFor("[Y/n]")) << t.Text();
  t.Keys("n");
  ASSERT_EQ(t.WaitExit(), 0) << t.Text();
  const std::vector<std::string> expected = {
      "info: call: user 2 \"JOHN DOE\", local",
      "info: number 905-555-1234 refused: long distance (home area code \"416\")",
      "info: call ended: long distance, 0 seconds",
  };
  std::vector<std::string> got = Bodies(fx.Read(log_));
  ASSERT_EQ(got.size(), expected.size()) << fx.Read(log_);
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1], expected[1]);
  EXPECT_EQ(got[2].rfind("info: call ended: long distance, ", 0), 0u) << got[2];
  EXPECT_EQ(t.Text().find("nowhere to go"), std::string::npos) << t.Text();
}

TEST_F(NoLogDaemon, WithTheSystemLogTheDoorAndTheCheckSaySo) {
  fx.Remove(fx.HostFile("CONFIG.SL2"));
  int status = -1;
  test::Shell(Without("", Quote(test::Door()) + " " + Quote(fx.hostDir)) + " </dev/null >" +
                  Quote(fx.root + "stdout") + " 2>" + Quote(fx.root + "stderr"),
              &status);
  const std::string err = fx.Read(fx.root + "stderr");
  if (err.find("BIND-FAILED") != std::string::npos) GTEST_SKIP() << "the namespace did not take";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "vouchln: failure 53 (file not found): " + fx.hostDir +
                     "CONFIG.SL2: No such file or directory during start-up\n"
                     "vouchln: the sysop log had nowhere to go: nothing takes lines at /dev/log "
                     "(2 lines lost); install a syslog daemon, or set log = /var/log/vouchline.log "
                     "in " +
                     conf_ + "\n");

  fx.WriteHost();
  const std::string check =
      test::Shell(Without("", Quote(test::Door()) + " --check " + Quote(fx.hostDir)), &status);
  EXPECT_EQ(status, 1) << check;
  EXPECT_NE(check.find("wrong: log: syslog, but nothing takes lines at /dev/log: the sysop log "
                       "goes nowhere. Fix: install a syslog daemon"),
            std::string::npos)
      << check;
  const std::string withFile = test::Shell(
      Without("log = " + log_ + "\n", Quote(test::Door()) + " --check " + Quote(fx.hostDir)),
      &status);
  EXPECT_NE(withFile.find("fine:  log: " + log_ + " made (0640) with the first line"),
            std::string::npos)
      << withFile;
  EXPECT_NE(withFile.find("set:   log = " + log_ + " (" + conf_ + ":1)"), std::string::npos)
      << withFile;
  EXPECT_FALSE(fx.Exists(log_));
}

}  // namespace
}  // namespace vl
