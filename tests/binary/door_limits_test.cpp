// The real vouchln with callback limits: ten doors on one door directory
// at the dial-back at once, and a door with no limit set that never touches
// VOUCHLN.HIS (traced with strace).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/callback/limits.h"
#include "door/limits/history.h"
#include "tests/support/binaries.h"
#include "tests/support/host_fixture.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class LimitedDoors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    // Local sessions: each door's caller is its own terminal.
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
  }
  std::string Door(const std::string& settings, const std::string& wrapper = "") {
    const std::string conf = fx.root + "vouchline.conf";
    fx.Write(conf, settings);
    return "VOUCHLINE_CONF=" + Quote(conf) + " " + wrapper + Quote(test::Door()) + " " +
           Quote(fx.hostDir);
  }
  // From the opening question to "Are you SURE you want to go on?".
  static void ToTheDisconnectQuestion(Tmux& t) {
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys("4165551234");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("PW:")) << t.Text();
    t.Keys("Secret");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("verification:")) << t.Text();
    t.Keys("Secret");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("Are you SURE you want to go on?")) << t.Text();
  }
  std::vector<HistoryRecord> History() {
    std::string bytes = fx.Read(kHistoryFile);
    return DecodeHistory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        .records;
  }
  HostFixture fx;
};

// A busy board's history: many live records of other numbers make each
// door's turn at the lock long enough that ten of them overlap, were the
// turns not taken one at a time.
TEST_F(LimitedDoors, TenDoorsAtOnceNeverDialANumberPastItsLimit) {
  constexpr int kDoors = 10;
  constexpr int kLimit = 3;
  constexpr int kOthers = 50000;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::string busy;
  for (int i = 0; i < kOthers; ++i) {
    HistoryBytes b = EncodeRecord({static_cast<uint64_t>(i + 1), now - 60,
                                   std::to_string(5000000 + i), DialOutcome::kNoAnswer, 9, "Q"});
    busy.append(b.begin(), b.end());
  }
  fx.Write(kHistoryFile, busy);
  const std::string command = Door("dial limit = " + std::to_string(kLimit) + " per 24h\n");
  std::vector<std::unique_ptr<Tmux>> doors;
  for (int i = 0; i < kDoors; ++i) doors.push_back(std::make_unique<Tmux>(command, fx.doorDir));
  // Each has passed screening with none of the number's dial-backs taken.
  for (auto& t : doors) {
    ToTheDisconnectQuestion(*t);
    if (HasFatalFailure()) return;
  }
  // Held while every door answers, so that all ten wait at the lock and
  // go for it together once it is let go.
  int holder = open((fx.doorDir + kHistoryFile).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (auto& t : doors) t->Keys("Enter", false);
  for (auto& t : doors) ASSERT_TRUE(t->WaitFor("go on? [Y/n] Yes")) << t->Text();
  close(holder);
  int welcomed = 0, refused = 0;
  for (auto& t : doors) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    for (;;) {
      text = t->Text();
      if (text.find("WELCOME screen") != std::string::npos) {
        ++welcomed;
        break;
      }
      if (text.find(kLimitLine) != std::string::npos) {
        ++refused;
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), end) << text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(welcomed, kLimit);
  EXPECT_EQ(refused, kDoors - kLimit);
  const std::vector<HistoryRecord> records = History();
  ASSERT_EQ(records.size(), static_cast<size_t>(kOthers + kLimit));
  std::set<uint64_t> ids;
  for (size_t i = kOthers; i < records.size(); ++i) {
    EXPECT_EQ(records[i].number, "5551234");
    ids.insert(records[i].id);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kLimit));
  EXPECT_EQ(fx.Read(kHistoryFile).size(), (kOthers + kLimit) * kHistoryRecordSize);
}

TEST_F(LimitedDoors, TheFirstDialBackMakesTheHistory0640) {
  Tmux t(Door("caller limit = 5 per 7d\n"), fx.doorDir);
  ToTheDisconnectQuestion(t);
  ASSERT_FALSE(fx.Exists(kHistoryFile));
  t.Keys("Enter", false);
  ASSERT_TRUE(t.WaitFor("WELCOME screen", 15)) << t.Text();
  struct stat st {};
  ASSERT_EQ(lstat((fx.doorDir + kHistoryFile).c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].userName, "JOHN DOE");
}

// Every file the door names in a system call while one whole call runs.
class TracedDoor : public LimitedDoors {
 protected:
  void SetUp() override {
    LimitedDoors::SetUp();
    if (IsSkipped()) return;
    int status = -1;
    test::Shell("strace -f -o /dev/null true 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "strace cannot trace here";
  }
  std::string TraceOfACall(const std::string& settings) {
    const std::string trace = fx.root + "trace";
    // LeakSanitizer cannot work under ptrace, and would fail the exit.
    const std::string traced = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
    Tmux t(Door(settings, traced + "strace -f -e trace=%file,%desc -o " + Quote(trace) + " "),
           fx.doorDir);
    ToTheDisconnectQuestion(t);
    t.Keys("Enter", false);
    EXPECT_TRUE(t.WaitFor("WELCOME screen", 15)) << t.Text();
    EXPECT_TRUE(t.WaitFor("PW:")) << t.Text();
    t.Keys("SECRET");
    t.Keys("Enter", false);
    EXPECT_TRUE(t.WaitFor("Please press [SPACE]")) << t.Text();
    t.Keys(" ");
    EXPECT_EQ(t.WaitExit(), 0) << t.Text();
    return fx.Read(trace);
  }
};

TEST_F(TracedDoor, WithNoLimitSetTheHistoryIsNeverNamed) {
  // A history that would refuse the number, were it read.
  std::string history;
  for (uint64_t id = 1; id <= 3; ++id) {
    HistoryBytes b = EncodeRecord({id, 4102444800, "5551234", DialOutcome::kNoAnswer, 2, "X"});
    history.append(b.begin(), b.end());
  }
  fx.Write(kHistoryFile, history);
  const std::string trace = TraceOfACall("# no limits\n");
  ASSERT_NE(trace.find("VOUCHLN.CFG"), std::string::npos) << "the trace saw nothing";
  EXPECT_EQ(trace.find("VOUCHLN.HIS"), std::string::npos) << trace;
  EXPECT_EQ(fx.Read(kHistoryFile), history);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");

  // The same trace does see it once a limit is set.
  fx.Remove(kHistoryFile);
  fx.Write("VERIFY.SL2", "");
  const std::string limited = TraceOfACall("dial limit = 3 per 24h\n");
  EXPECT_NE(limited.find("VOUCHLN.HIS"), std::string::npos);
  EXPECT_EQ(History().size(), 1u);
}

}  // namespace
}  // namespace vl
