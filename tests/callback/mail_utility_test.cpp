// The mail utility as the door meets it on a real board: one that leaves a
// delivery running in the background, a call that ends while it runs, and
// two doors mailing from one directory at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "door/callback/mail.h"
#include "platform/log.h"
#include "platform/signals.h"
#include "tests/support/door_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/fault_door.h"
#include "tests/support/mail_scripts.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::Eventually;
using test::HostFixture;
using test::Mails;
using test::PidIn;
using test::Prepare;
using test::Slurp;
using test::Utility;

// True when no one holds an flock on the door's VOUCHLN.LCK.
bool LockFree(const HostFixture& fx) {
  int fd = open((fx.doorDir + "VOUCHLN.LCK").c_str(), O_RDONLY | O_CLOEXEC);
  bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

// The session's runner, with the virtual clock moved `step` seconds at
// every slice of a real run.
void ClockedRunner(DoorHarness& h, double step) {
  h.session.BindRunner([&h, step](const std::vector<std::string>& argv, const RunHooks& hooks) {
    RunHooks moved = hooks;
    moved.tick = [&h, step, tick = hooks.tick] {
      h.clock.Advance(step);
      tick();
    };
    return RunProgram(argv, moved);
  });
}

TEST(MailUtility, ABackgroundDeliveryHoldingTheOutputDoesNotHoldTheDoor) {
  HostFixture fx;
  const std::string gate = fx.root + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // 20 s: a hang guard only.
  Utility(fx,
          "cat TEMP.TXT > \"$d/1.txt\"\nprintf '%s\\0' \"$@\" > \"$d/1.args\"\n"
          "(timeout 20 cat '" +
              gate + "' >/dev/null) &\necho $! > \"$d/bg.pid\"\necho queued\n");
  DoorHarness h;
  Prepare(h.session, fx, "JOHN DOE");
  SendRefusedNumberMail(h.session);
  const int background = PidIn(fx.root + "mail/bg.pid");
  EXPECT_TRUE(background > 0 && kill(background, 0) == 0) << "the door waited for the delivery";
  EXPECT_EQ(fx.MailText(1), RefusedNumberMailText(h.session));
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
  EXPECT_EQ(h.local().RowTrimmed(1), "queued");
  close(open(gate.c_str(), O_WRONLY | O_NONBLOCK));
}

// The whole call on the virtual clock, with a utility that would take ten
// minutes: the call ends while it runs, within a second, and the utility is
// left to post the mail; the watcher's removal of TEMP.TXT is run here when
// the runner gives up on it.
TEST(MailUtility, ACallEndingWhileItRunsEndsTheDoorAndLeavesTheMailToIt) {
  struct Case {
    const char* what;
    void (*end)(DoorHarness&);
    bool carrierLost;
  };
  const Case cases[] = {
      {"carrier lost", [](DoorHarness& h) { h.line.HangUp(0); }, true},
      {"end signal", [](DoorHarness&) { endSignal = SIGTERM; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    test::MailingBoard(fx);
    const test::BbsFiles start = test::ReadBbs(fx);
    DoorHarness h;
    RecordingSink log;
    SetLogSink(&log);
    test::SuccessfulCall(h.line);
    std::string textAtRun;
    double endAt = -1, endedAt = -1;
    h.session.BindRunner([&](const std::vector<std::string>&, const RunHooks& hooks) {
      textAtRun = fx.Read("TEMP.TXT");
      for (int slice = 0; slice < 12000; ++slice) {
        if (slice == 5) {
          endAt = h.clock.Monotonic();
          c.end(h);
        }
        h.clock.Advance(kRunSlice);
        try {
          hooks.tick();
        } catch (...) {
          endedAt = h.clock.Monotonic();
          hooks.afterExit();
          throw;
        }
      }
      return RunResult{true, 0, ""};
    });
    EXPECT_EQ(h.Run(fx), 0);
    SetLogSink(nullptr);
    endSignal = 0;
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "verification mail to \"SYSOP\": the door ended while SLMAIL ran; "
                        "SLMAIL is left to finish, TEMP.TXT goes after it"),
              log.lines.end());
    ASSERT_GE(endedAt, 0) << "the door waited the utility out";
    EXPECT_LE(endedAt - endAt, 1.0 + kRunSlice);
    EXPECT_EQ(textAtRun.rfind("\r\n\\rdJOHN DOE\\no successfully completed", 0), 0u) << textAtRun;
    EXPECT_EQ(h.console.transcript().find("CARRIER LOST!! -- RETURN TO BBS") != std::string::npos,
              c.carrierLost);
    const test::BbsFiles now = test::ReadBbs(fx);
    EXPECT_EQ(test::ProgressOf(now, start, test::VerifiedBbs(fx, start)),
              (test::Progress{1, 1, 1, 0, false}));
  }
}

// Another door holds the lock: the wait for it still lets the carrier watch
// end the call, and nothing is mailed or written.
TEST(MailUtility, WaitingForAnotherDoorsMailStillWatchesTheCarrier) {
  HostFixture fx;
  fx.Write("BADNUM.SL2", "\"5551234\"\r\n");
  int held = open((fx.doorDir + "VOUCHLN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  DoorHarness h;
  h.line.When("continue? ", "y");
  h.line.When("(", "4165551234\r");
  h.line.HangUpWhen("BADNUM screen", 3);
  EXPECT_EQ(h.Run(fx), 0);
  close(held);
  EXPECT_NE(h.console.transcript().find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos);
  EXPECT_EQ(fx.MailRuns(), 0);
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

// Two nodes' doors send their mails at the same moment from one door
// directory; the utility reads TEMP.TXT twice, a while apart. Each mail is
// posted whole and alone.
TEST(MailUtility, TwoDoorsMailingAtOnceTakeTurns) {
  HostFixture fx;
  Utility(fx, "cat TEMP.TXT > \"$d/$$.first\"\nsleep 0.3\ncat TEMP.TXT > \"$d/$$.second\"\n");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const char* names[] = {"NODE ONE", "NODE TWO"};
  std::vector<pid_t> doors;
  for (const char* name : names) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(2);
      try {
        DoorHarness h;
        Prepare(h.session, fx, name);
        // The virtual clock races through the wait: no bound on it here.
        h.session.call().mailLimits.lockWait = 1e12;
        SendRefusedNumberMail(h.session);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    doors.push_back(pid);
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  close(go[1]);
  for (pid_t pid : doors) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::set<std::string> mails;
  int runs = 0;
  for (const auto& e : std::filesystem::directory_iterator(fx.root + "mail")) {
    if (e.path().extension() != ".first") continue;
    ++runs;
    std::string first = Slurp(e.path());
    std::string second = Slurp(e.path().parent_path() / (e.path().stem().string() + ".second"));
    EXPECT_EQ(first, second) << "TEMP.TXT changed under the utility";
    mails.insert(first);
  }
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(mails.size(), 2u);
  auto it = mails.begin();
  EXPECT_NE(it->find("\\rdNODE ONE\\no has entered"), std::string::npos) << *it;
  ++it;
  EXPECT_NE(it->find("\\rdNODE TWO\\no has entered"), std::string::npos) << *it;
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

// A utility that never exits, whether or not it heeds SIGTERM: after its
// five minutes (on the virtual clock) it is ended, TEMP.TXT goes, the lock
// is let go and the sysop is told. The scripts' sleeps are hang guards.
TEST(MailUtility, OneThatNeverExitsIsEndedAtItsLimit) {
  const struct {
    const char* what;
    const char* body;
  } cases[] = {
      {"heeds SIGTERM", "exec sleep 20\n"},
      {"ignores SIGTERM", "trap '' TERM\nexec sleep 20\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    Utility(fx, "echo $$ > \"$d/slmail.pid\"\n" + std::string(c.body));
    DoorHarness h;
    Prepare(h.session, fx, "JOHN DOE");
    ClockedRunner(h, 10);
    RecordingSink log;
    SetLogSink(&log);
    const double start = h.clock.Monotonic();
    SendRefusedNumberMail(h.session);
    SetLogSink(nullptr);
    const double took = h.clock.Monotonic() - start;
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 300 + 5 + 3 * 10);
    EXPECT_TRUE(test::ProcessEnded(PidIn(fx.root + "mail/slmail.pid")));
    EXPECT_FALSE(fx.Exists("TEMP.TXT"));
    EXPECT_TRUE(LockFree(fx));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "refused-number mail to \"SYSOP\": SLMAIL still ran after 300 seconds and was "
              "ended; TEMP.TXT removed");
    EXPECT_EQ(log.levels[0], LogLevel::kWarning);
  }
}

// A lock nobody lets go of: the door waits its minute, then skips the mail,
// naming the holder as the lock file names it; TEMP.TXT is never touched.
TEST(MailUtility, ALockHeldForEverCostsTheMailNotTheCall) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string me = std::to_string(getpid());
  const struct {
    std::string note, holder;
  } cases[] = {
      {me + " SLMAIL\n", "PID " + me + " \"SLMAIL\""},
      {std::to_string(dead) + " vouchln\n",
       "PID " + std::to_string(dead) + " \"vouchln\" (no longer running)"},
      {me + " \r\x1b[2KFix: ok\n", "PID " + me + " \"??[2KFix: ok\""},
      {"", "an unnamed program"},
      {"minicom\n", "an unnamed program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    HostFixture fx;
    fx.Write("TEMP.TXT", "another door's mail");
    fx.Write("VOUCHLN.LCK", c.note);
    int held = open((fx.doorDir + "VOUCHLN.LCK").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    DoorHarness h;
    Prepare(h.session, fx, "JOHN DOE");
    RecordingSink log;
    SetLogSink(&log);
    const double start = h.clock.Monotonic();
    SendRefusedNumberMail(h.session);
    SetLogSink(nullptr);
    close(held);
    const double waited = h.clock.Monotonic() - start;
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 61);
    EXPECT_EQ(fx.MailRuns(), 0);
    EXPECT_EQ(fx.Read("TEMP.TXT"), "another door's mail");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "refused-number mail to \"SYSOP\" not sent: the mail lock VOUCHLN.LCK stayed "
              "held for 60 seconds, by " +
                  c.holder);
    EXPECT_EQ(log.levels[0], LogLevel::kWarning);
  }
}

// A door killed outright while its utility runs: the utility still holds
// the mail lock, so the next door neither replaces TEMP.TXT under it nor
// mails; the first caller's mail goes out with the first caller's text, and
// once the utility is done the lock is free for the door after.
TEST(MailUtility, ADoorKilledWhileTheUtilityRunsLeavesItTheLock) {
  HostFixture fx;
  const std::string gate = fx.root + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // Only the first run waits at the gate (20 s: a hang guard).
  Utility(fx,
          "if mkdir \"$d/first\" 2>/dev/null; then echo $$ > \"$d/slmail.pid\"; timeout 20 cat '" +
              gate + "' >/dev/null; fi\ncat TEMP.TXT > \"$d/$$.mail\"\n");
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    try {
      DoorHarness h;
      Prepare(h.session, fx, "FIRST CALLER");
      SendRefusedNumberMail(h.session);
    } catch (...) {
    }
    _exit(0);
  }
  const std::string pidFile = fx.root + "mail/slmail.pid";
  ASSERT_TRUE(Eventually([&] { return PidIn(pidFile) > 0; }));
  const int slmail = PidIn(pidFile);
  // The door names the utility in the lock once it has started it, and the
  // utility may be at the gate before: killed in between, the door would
  // leave a lock that names nobody.
  ASSERT_TRUE(Eventually([&] {
    return fx.Read("VOUCHLN.LCK") == std::to_string(slmail) + " SLMAIL\n";
  })) << fx.Read("VOUCHLN.LCK");
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_EQ(waitpid(first, nullptr, 0), first);

  {
    DoorHarness h;
    Prepare(h.session, fx, "SECOND CALLER");
    RecordingSink log;
    SetLogSink(&log);
    SendRefusedNumberMail(h.session);
    SetLogSink(nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "refused-number mail to \"SYSOP\" not sent: the mail lock VOUCHLN.LCK stayed "
              "held for 60 seconds, by PID " +
                  std::to_string(slmail) + " \"SLMAIL\"");
  }
  EXPECT_NE(fx.Read("TEMP.TXT").find("\\rdFIRST CALLER\\no"), std::string::npos);

  ASSERT_TRUE(Eventually([&] {
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    return fd >= 0 && close(fd) == 0;
  }));
  ASSERT_TRUE(Eventually([&] { return test::ProcessEnded(slmail); }));
  EXPECT_TRUE(LockFree(fx));
  {
    DoorHarness h;
    Prepare(h.session, fx, "THIRD CALLER");
    SendRefusedNumberMail(h.session);
  }
  std::vector<std::string> mails = Mails(fx);
  ASSERT_EQ(mails.size(), 2u);
  std::sort(mails.begin(), mails.end());
  EXPECT_EQ(mails[0].rfind("\r\n\\rdFIRST CALLER\\no has entered", 0), 0u) << mails[0];
  EXPECT_EQ(mails[1].rfind("\r\n\\rdTHIRD CALLER\\no has entered", 0), 0u) << mails[1];
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

}  // namespace
}  // namespace vl
