// The real vouchln in each state where it waits on something other than a
// key: a number list or a display file that never ends (/dev/zero) or never
// comes (a FIFO), the mail utility still running. SIGTERM, SIGHUP and SIGINT
// end it from there as they do elsewhere: exit 0, terminal cooked, the port
// let go. And /dev/zero as FIRST.ANS streams to the caller until the time
// limit ends the door, its memory flat all the while.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/binaries.h"
#include "tests/support/case_name.h"
#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits until process `pid` has `path` open.
bool WaitOpenIn(int pid, const std::string& path, double seconds = test::kHangGuard) {
  const auto end = After(test::Guarded(seconds));
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  while (Clock::now() < end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec))
      if (std::filesystem::read_symlink(e.path(), ec) == path) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A field of /proc/<pid>/status in kB; -1 once the process is gone.
long StatusKb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    long value = 0;
    if (key == field + ":" && in >> value) return value;
  }
  return -1;
}

// What the caller's modem received in about `seconds`, counted and dropped,
// so a door streaming NULs is never held up by a full line.
size_t Swallow(int fd, double seconds) {
  size_t total = 0;
  const auto end = After(seconds);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      total += static_cast<size_t>(n);
    } else if (n == 0 || errno == EIO) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return total;
}

enum class Source { kZero, kFifoHeld, kFifoUnopened, kMail };

struct WaitState {
  const char* what;
  Source source;
  const char* file;  // linked to the source; display files in both variants
  bool remote;       // on COM1, a pseudo-terminal bound over it
};

const WaitState kStates[] = {
    {"GOODNUM.SL2 /dev/zero", Source::kZero, "GOODNUM.SL2", false},
    {"GOODNUM.SL2 a FIFO held open", Source::kFifoHeld, "GOODNUM.SL2", false},
    {"BADNUM.SL2 /dev/zero", Source::kZero, "BADNUM.SL2", false},
    {"VERIFY.SL2 a FIFO held open", Source::kFifoHeld, "VERIFY.SL2", false},
    {"FIRST shown locally, /dev/zero", Source::kZero, "FIRST", false},
    {"FIRST shown locally, a FIFO held open", Source::kFifoHeld, "FIRST", false},
    {"FIRST sent, /dev/zero", Source::kZero, "FIRST", true},
    {"FIRST sent, a FIFO nobody opened", Source::kFifoUnopened, "FIRST", true},
    {"the mail utility running", Source::kMail, nullptr, false},
};

const struct {
  int number;
  const char* name;
} kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

bool IsList(const WaitState& st) {
  return st.file && std::string(st.file).find(".SL2") != std::string::npos;
}

// The board, with the state's file linked to what stands for it; returns
// the path whose opening shows the door is there (empty for the mail).
std::string SetUpBoard(HostFixture& fx, const WaitState& st, int& writer) {
  if (!st.remote) fx.host.bytes[HostConfig::kComPort] = 0;
  if (st.source == Source::kMail) {
    // A refused number, and a utility that takes ten minutes.
    test::MailingBoard(fx);
    fx.Write("BADNUM.SL2", "\"5551234\"\r\n");
    const std::string slmail = fx.root + "bin/SLMAIL";
    fx.Write(slmail,
             "#!/bin/sh\necho $$ > " + Quote(fx.root + "slmail.pid") + "\nexec sleep 600\n");
    chmod(slmail.c_str(), 0755);
    return "";
  }
  fx.WriteAll();
  const std::string target = st.source == Source::kZero ? "/dev/zero" : fx.root + "fifo";
  if (st.source != Source::kZero) {
    EXPECT_EQ(mkfifo(target.c_str(), 0600), 0);
    // Held open for writing, never written.
    if (st.source == Source::kFifoHeld) writer = open(target.c_str(), O_RDWR | O_CLOEXEC);
  }
  const std::vector<std::string> names =
      IsList(st)
          ? std::vector<std::string>{st.file}
          : std::vector<std::string>{std::string(st.file) + ".ANS", std::string(st.file) + ".TXT"};
  for (const std::string& name : names) {
    fx.Remove(name);
    EXPECT_EQ(symlink(target.c_str(), (fx.doorDir + name).c_str()), 0);
  }
  return target;
}

struct Param {
  size_t state;
  size_t signal;
};

void PrintTo(const Param& p, std::ostream* os) {
  *os << kStates[p.state].what << ", " << kSignals[p.signal].name;
}

class WaitingDoor : public ::testing::TestWithParam<Param> {};

TEST_P(WaitingDoor, AnEndSignalEndsItThere) {
  const WaitState& st = kStates[GetParam().state];
  const auto& sig = kSignals[GetParam().signal];
  if (std::string why =
          st.remote ? test::WhyNoBoundPort() : (test::HaveTmux() ? "" : "tmux is not installed");
      !why.empty())
    GTEST_SKIP() << why;
  HostFixture fx;
  int writer = -1;
  const std::string target = SetUpBoard(fx, st, writer);
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  const std::string pidFile = fx.root + "door.pid";
  const std::string door = test::ExecDoor(fx.hostDir);
  Tmux t(st.remote
             ? test::ReportingCommand("unshare -m ", test::BindPort(far.slave()) + door, pidFile)
             : test::ReportingCommand("", door, pidFile),
         fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();

  // The door leaves the mail utility to finish: it is ended here on every
  // way out of the test, a skip or a failed assertion too.
  struct EndsOnExit {
    int pid = 0;
    ~EndsOnExit() {
      if (pid > 0) kill(pid, SIGKILL);
    }
  } mail;
  int& mailPid = mail.pid;
  if (IsList(st) || st.source == Source::kMail) {
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys("4165551234");
    t.Keys("Enter", false);
  }
  if (st.source == Source::kMail) {
    mailPid = test::WaitForPid(fx.root + "slmail.pid");
    ASSERT_GT(mailPid, 0) << "the mail utility never ran\n" << t.Text();
  } else {
    ASSERT_TRUE(WaitOpenIn(pid, target)) << "the file is not being read\n" << t.Text();
  }
  if (st.remote) Swallow(far.fd(), 0.3);
  if (t.Text().find("BIND-FAILED") != std::string::npos) GTEST_SKIP() << "the bind did not take";

  ASSERT_EQ(kill(pid, sig.number), 0);
  if (st.remote) Swallow(far.fd(), 0.3);
  const int code = t.WaitExit(10);
  if (code < 0) kill(pid, SIGKILL);  // a door that ignored it is not left spinning
  if (writer >= 0) close(writer);
  EXPECT_EQ(code, 0) << t.Text();
  EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
  EXPECT_EQ(t.Text().find("A fatal error has occured!"), std::string::npos) << t.Text();
  if (st.remote) {
    EXPECT_TRUE(far.WaitHangUp(5)) << "the port was left open";
  }
}

std::vector<Param> AllParams() {
  std::vector<Param> all;
  for (size_t s = 0; s < std::size(kStates); ++s)
    for (size_t g = 0; g < std::size(kSignals); ++g) all.push_back({s, g});
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryState, WaitingDoor, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& p) {
                           return test::Identifier(std::string(kStates[p.param.state].what) + " " +
                                                   kSignals[p.param.signal].name);
                         });

// A host that grants no minutes ends the door at the first second: until
// then it sends /dev/zero as fast as the caller takes it, and its peak
// resident memory stays where it was when it began to read.
TEST(EndlessDisplayFile, DevZeroStreamsInFlatMemoryUntilTheTimeLimit) {
  if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
  HostFixture fx;
  fx.host.bytes[HostConfig::kMinutesLeft] = 0;
  int writer = -1;
  const std::string target = SetUpBoard(fx, kStates[6], writer);
  ASSERT_EQ(target, "/dev/zero");
  test::FarEnd far;
  ASSERT_TRUE(far.ok());
  const std::string pidFile = fx.root + "door.pid";
  Tmux t(test::ReportingCommand("unshare -m ",
                                test::BindPort(far.slave()) + test::ExecDoor(fx.hostDir), pidFile),
         fx.doorDir);
  const int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << t.Text();
  ASSERT_TRUE(WaitOpenIn(pid, target, 10)) << t.Text();
  const long atStart = StatusKb(pid, "VmHWM");
  ASSERT_GT(atStart, 0);
  long peak = atStart;
  size_t received = 0;
  const auto end = After(10);
  while (Clock::now() < end) {
    received += Swallow(far.fd(), 0.05);
    long now = StatusKb(pid, "VmHWM");
    if (now < 0) break;  // gone (or a zombie, which has no memory left)
    peak = std::max(peak, now);
    if (peak - atStart > 64 * 1024) break;  // growing: no need to watch it take the machine
  }
  const int code = t.WaitExit(10);
  if (code < 0) kill(pid, SIGKILL);
  EXPECT_EQ(code, 0) << t.Text();
  EXPECT_EQ(t.Text().find("A fatal error has occured!"), std::string::npos) << t.Text();
  // It really streamed: many pieces reached the caller (fewer under the
  // sanitizers, which slow it tenfold).
  EXPECT_GT(received, 256u * 1024);
  // A line buffered whole grew by hundreds of megabytes in that second.
  EXPECT_LT(peak - atStart, 8 * 1024) << "VmHWM from " << atStart << " to " << peak << " kB";
  RecordProperty("VmHWM_kB_start", static_cast<int>(atStart));
  RecordProperty("VmHWM_kB_peak", static_cast<int>(peak));
  RecordProperty("bytes_received", static_cast<int>(received));
}

}  // namespace
}  // namespace vl
