// The real door crashed by a signal once the caller has typed the password,
// with core files allowed in its shell: no core file is left, and the door
// had turned them off for itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

const std::string kPw = "Quokka7Zebra";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The soft limit on core files in /proc/<pid>/limits, as written there.
std::string CoreLimit(int pid) {
  std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream words(line.substr(18));
    std::string soft;
    words >> soft;
    return soft;
  }
  return "";
}

TEST(CoreOfTheRealDoor, ACrashAfterThePasswordLeavesNoCore) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer catches crash signals and turns cores off itself";
#endif
  // A pipe handler takes cores whatever the rlimit says; then only the limit
  // the door set is checked, below.
  const bool coresToFiles = Slurp("/proc/sys/kernel/core_pattern").rfind('|', 0) != 0;
  for (int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(sig);
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = 0;
    test::MailingBoard(fx);
    const std::string pidFile = fx.root + "door.pid";
    Tmux t(test::ReportingCommand(
               "", "ulimit -c unlimited && exec " + Quote(test::Door()) + " " + Quote(fx.hostDir),
               pidFile),
           fx.doorDir);
    int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t.Text();
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys("4165551234");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("PW:")) << t.Text();
    t.Keys(kPw);
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("verification:")) << t.Text();
    t.Keys(kPw);
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("Are you SURE you want to go on?")) << t.Text();

    EXPECT_EQ(CoreLimit(pid), "0");
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(t.WaitExit(10), 128 + sig) << t.Text();
    if (!coresToFiles) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fx.root)) {
      std::string name = e.path().filename().string();
      EXPECT_NE(name.rfind("core", 0), 0u) << "a core file: " << e.path();
    }
  }
}

}  // namespace
}  // namespace vl
