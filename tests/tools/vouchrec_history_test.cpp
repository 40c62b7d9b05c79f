// The real vouchrec on VOUCHLN.HIS: every remembered dial-back shown, a
// number or a user forgotten, under the file's lock, through no link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/limits/history.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

using tools_test::Result;
using tools_test::Scratch;

constexpr int64_t kNoon = 787492800;  // 12-15-1994 12:00:00 UTC

const HistoryRecord kA{1, kNoon, "5551234", DialOutcome::kNoAnswer, 2, "JOHN DOE"};
const HistoryRecord kB{2, kNoon + 61, "5559999", DialOutcome::kVerified, 3, "Mary Smith"};
const HistoryRecord kC{3, kNoon + 3600, "5551234", DialOutcome::kUnderWay, 3, "Mary Smith"};
const HistoryRecord kD{4, kNoon + 7200, "5550000", DialOutcome::kWrongPassword, 12, "john doe"};

std::string Bytes(const std::vector<HistoryRecord>& records) {
  std::string bytes;
  for (const HistoryRecord& r : records) {
    HistoryBytes b = EncodeRecord(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

std::vector<HistoryRecord> Decoded(const std::string& bytes) {
  return DecodeHistory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .records;
}

Result Rec(const Scratch& s, const std::vector<std::string>& args) {
  std::string cmd =
      "cd " + test::Quote(s.root) + " && TZ=UTC " + test::Quote(test::Binary("vouchrec"));
  for (const std::string& a : args) cmd += " " + test::Quote(a);
  return s.Sh(cmd);
}

TEST(VouchrecHistory, ShowsEveryRememberedDialBack) {
  Scratch s;
  std::string bytes = Bytes({kA, kB, kC, kD});
  std::string damaged = Bytes({kB});
  damaged[40] ^= 1;
  s.Write("door/VOUCHLN.HIS", bytes + damaged + "torn");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"history", "door"},
        std::vector<std::string>{"history", "door/VOUCHLN.HIS"}}) {
    Result r = Rec(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "door/VOUCHLN.HIS: 4 records; 1 damaged record skipped; a torn last record of 4 "
              "bytes skipped\n"
              "Time                 Number   User  Name                       Outcome\n"
              "12-15-1994 12:00:00  5551234     2  JOHN DOE                   no answer\n"
              "12-15-1994 12:01:01  5559999     3  Mary Smith                 verified\n"
              "12-15-1994 13:00:00  5551234     3  Mary Smith                 dialled\n"
              "12-15-1994 14:00:00  5550000    12  john doe                   wrong password\n");
  }
  // Showing changes nothing.
  EXPECT_EQ(s.ReadFile("door/VOUCHLN.HIS"), bytes + damaged + "torn");
  // Run in the door directory, the file there.
  Result here = s.Sh("cd " + test::Quote(s.Path("door")) + " && TZ=UTC " +
                     test::Quote(test::Binary("vouchrec")) + " history");
  EXPECT_EQ(here.status, 0);
  EXPECT_EQ(here.out.rfind("VOUCHLN.HIS: 4 records", 0), 0u) << here.out;
}

TEST(VouchrecHistory, ForgetsANumberAUserNumberOrAName) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<HistoryRecord> left;
    std::string said;
  };
  const Case cases[] = {
      {"a number", {"forget", "5551234"}, {kB, kD}, "forgot 2 records of number 5551234; 2 left"},
      {"a number with its dash",
       {"forget", "555-1234"},
       {kB, kD},
       "forgot 2 records of number 5551234; 2 left"},
      {"a user number", {"forget", "3"}, {kA, kD}, "forgot 2 records of user 3; 2 left"},
      {"a name, case-blind",
       {"forget", "JOHN DOE"},
       {kB, kC},
       "forgot 2 records of user \"JOHN DOE\"; 2 left"},
      {"nothing of it",
       {"forget", "5557777"},
       {kA, kB, kC, kD},
       "no record of number 5557777; nothing changed"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("VOUCHLN.HIS", Bytes({kA, kB, kC, kD}));
    Result r = Rec(s, c.args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "VOUCHLN.HIS: " + c.said + "\n") << c.what;
    EXPECT_EQ(Decoded(s.ReadFile("VOUCHLN.HIS")), c.left) << c.what;
  }
}

TEST(VouchrecHistory, AForgettingRewriteDropsWhatIsDamagedOrTorn) {
  Scratch s;
  std::string damaged = Bytes({kC});
  damaged[25] ^= 1;
  s.Write("VOUCHLN.HIS", Bytes({kA}) + damaged + Bytes({kB, kA}) + "torn");
  Result r = Rec(s, {"forget", "5559999"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.ReadFile("VOUCHLN.HIS"), Bytes({kA}));
}

TEST(VouchrecHistory, NoFileIsNothingToShowOrForgetAndNoneIsMade) {
  Scratch s;
  Result shown = Rec(s, {"history"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "VOUCHLN.HIS: not there (no dial-back recorded yet, or no callback limit set)\n");
  Result forgot = Rec(s, {"forget", "5551234"});
  EXPECT_EQ(forgot.status, 0);
  EXPECT_EQ(forgot.out, "VOUCHLN.HIS: not there; nothing to forget\n");
  EXPECT_FALSE(std::filesystem::exists(s.Path("VOUCHLN.HIS")));
}

TEST(VouchrecHistory, ThroughNoLinkAndNoBadWords) {
  Scratch s;
  s.Write("elsewhere", Bytes({kA}));
  ASSERT_EQ(symlink(s.Path("elsewhere").c_str(), s.Path("VOUCHLN.HIS").c_str()), 0);
  for (const char* command : {"history", "forget"}) {
    std::vector<std::string> args = {command};
    if (std::string(command) == "forget") args.push_back("5551234");
    Result r = Rec(s, args);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("failure 75 (path/file access): VOUCHLN.HIS"), std::string::npos) << r.err;
  }
  EXPECT_EQ(s.ReadFile("elsewhere"), Bytes({kA}));

  struct Bad {
    std::vector<std::string> args;
    const char* said;
  };
  const Bad bad[] = {
      {{"forget"}, "usage: vouchrec forget NUMBER|USER [VOUCHLN.HIS]"},
      {{"forget", "1", "2", "3"}, "usage: vouchrec forget NUMBER|USER [VOUCHLN.HIS]"},
      {{"history", "a", "b"}, "usage: vouchrec history [VOUCHLN.HIS]"},
      {{"forget", "99999999999"}, "is not a user number"},
  };
  for (const Bad& b : bad) {
    Result r = Rec(s, b.args);
    EXPECT_EQ(r.status, 2) << b.said;
    EXPECT_NE(r.err.find(b.said), std::string::npos) << r.err;
  }
}

// Under the file's own lock, as the doors take it: shared to show,
// exclusive to forget.
TEST(VouchrecHistory, TakesTheDoorsLock) {
  Scratch s;
  int status = -1;
  test::Shell("strace -f -o /dev/null true 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "strace cannot trace here";
  s.Write("VOUCHLN.HIS", Bytes({kA, kB}));
  struct Case {
    std::vector<std::string> args;
    const char* lock;
  };
  const Case cases[] = {{{"history"}, "LOCK_SH|LOCK_NB"},
                        {{"forget", "5551234"}, "LOCK_EX|LOCK_NB"}};
  for (const Case& c : cases) {
    // LeakSanitizer cannot work under ptrace, and would fail the exit.
    std::string cmd = "cd " + test::Quote(s.root) +
                      " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -e "
                      "trace=flock -o trace " +
                      test::Quote(test::Binary("vouchrec"));
    for (const std::string& a : c.args) cmd += " " + test::Quote(a);
    Result r = s.Sh(cmd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(s.ReadFile("trace").find(c.lock), std::string::npos) << s.ReadFile("trace");
  }
}

}  // namespace
}  // namespace vl
