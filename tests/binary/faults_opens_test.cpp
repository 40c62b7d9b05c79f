// Opens that used to wait for ever under the real programs: VOUCHLN.CFG a
// FIFO (or a link to one) held vouchln and vouchset at start beyond every
// end signal, and a file under another process's write lease held them,
// and --check, for the whole of the kernel's lease-break-time after the
// signal. Each must end at once, inside the break.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/eventually.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/lease_holder.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class OpenFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    fx_.host.bytes[HostConfig::kComPort] = 0;
    fx_.WriteHost();
  }
  // The program's words run in a pane, its pid filed.
  std::string Command(const std::string& words) {
    return test::ReportingCommand("", "exec " + words, fx_.root + "pid");
  }
  std::string Door() { return Quote(test::Door()) + " " + Quote(fx_.hostDir); }
  std::string Editor() { return Quote(test::Binary("vouchset")); }
  std::string Check() { return Quote(test::Door()) + " --check " + Quote(fx_.hostDir); }

  HostFixture fx_;
};

TEST_F(OpenFaults, AFifoForTheConfigurationHoldsNeitherProgram) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a FIFO" : "a FIFO");
    fx_.Remove("VOUCHLN.CFG");
    const std::string fifo = link ? fx_.root + "elsewhere" : fx_.doorDir + "VOUCHLN.CFG";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    if (link) {
      ASSERT_EQ(symlink(fifo.c_str(), "VOUCHLN.CFG"), 0);
    }
    {
      Tmux t(Command(Door()), fx_.doorDir);
      EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
      EXPECT_NE(t.Text().find("failure 75"), std::string::npos) << t.Text();
    }
    std::filesystem::remove(fx_.root + "pid");
    for (int sig : {SIGTERM, SIGHUP}) {
      Tmux t(Command(Editor()), fx_.doorDir);
      int pid = test::WaitForPid(fx_.root + "pid");
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(t.WaitFor("Vouchline Configuration")) << t.Text();
      ASSERT_EQ(kill(pid, sig), 0);
      EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
      std::filesystem::remove(fx_.root + "pid");
    }
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

struct Leased {
  const char* what;
  const char* file;  // under the lease
  const char* program;
  int signal;
  int code;  // the program's exit code
};

const Leased kLeased[] = {
    {"the door, SIGTERM", "VOUCHLN.CFG", "door", SIGTERM, 0},
    {"the door, SIGHUP", "VOUCHLN.CFG", "door", SIGHUP, 0},
    {"the door on CONFIG.SL2", "CONFIG.SL2", "door", SIGTERM, 0},
    {"the editor, SIGTERM", "VOUCHLN.CFG", "editor", SIGTERM, 0},
    {"the editor, SIGHUP", "VOUCHLN.CFG", "editor", SIGHUP, 0},
    {"the check, SIGINT", "VOUCHLN.CFG", "check", SIGINT, 1},
    {"the check, SIGTERM", "VOUCHLN.CFG", "check", SIGTERM, 1},
    {"the check on CONFIG.SL2", "CONFIG.SL2", "check", SIGINT, 1},
};

TEST_F(OpenFaults, AnEndSignalEndsAnOpenHeldByALeaseBreak) {
  for (const Leased& c : kLeased) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(c.file) == "CONFIG.SL2" ? fx_.HostFile(c.file) : c.file;
    test::LeaseHolder lease(path);
    if (!lease.whyNot().empty()) GTEST_SKIP() << lease.whyNot();
    const std::string program = c.program;
    const std::string words = program == "door" ? Door() : program == "editor" ? Editor() : Check();
    Tmux t(Command(words), fx_.doorDir);
    int pid = test::WaitForPid(fx_.root + "pid");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::Eventually([&] { return lease.Breaking(); })) << t.Text();
    ASSERT_EQ(kill(pid, c.signal), 0);
    // Well inside the kernel's break, which it used to wait out.
    EXPECT_EQ(t.WaitExit(10), c.code) << t.Text();
    EXPECT_TRUE(lease.Breaking()) << "ended only once the break was over";
    if (program == "check") {
      EXPECT_NE(t.Text().find("Stopped: an end signal"), std::string::npos) << t.Text();
      EXPECT_EQ(t.Text().find("fine:  " + std::string(c.file)), std::string::npos) << t.Text();
    }
    std::filesystem::remove(fx_.root + "pid");
  }
}

}  // namespace
}  // namespace vl
