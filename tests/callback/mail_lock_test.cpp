// The mail lock VOUCHLN.LCK with real processes in a door directory of the
// test's own: it stays one file when a clean-up removes its name, it is
// never a link to another file nor another user's file and never cuts a
// file the door did not make, and it covers the whole run of the last
// holder's utility, even one that let go of the descriptor it inherited.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/callback/mail.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "tests/support/door_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/lock_holder.h"
#include "tests/support/mail_scripts.h"
#include "tests/support/temp_dir.h"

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

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool OpenGate(const std::string& gate) {
  return Eventually([&] {
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    return fd >= 0 && close(fd) == 0;
  });
}

// A waits for B's file; the name is removed and C locks a new file under
// it; A lets go. B, whose file is no one's lock any more, must take the
// lock C holds, not hold the old file beside C.
TEST(MailLock, ALockWhoseNameWentIsTakenAgainUnderTheName) {
  test::TempDir dir(true);
  auto a = std::make_unique<test::FlockHolder>("VOUCHLN.LCK");
  ASSERT_TRUE(a->holding());
  const ino_t first = InodeOf("VOUCHLN.LCK");
  std::unique_ptr<test::FlockHolder> c;
  int waits = 0;
  bool cLetGo = false;
  DirLock b("VOUCHLN.LCK", [&] {
    ++waits;
    if (waits == 1) {
      // A routine clean-up of *.LCK, another door's lock on a new file,
      // then the first holder's end.
      EXPECT_EQ(unlink("VOUCHLN.LCK"), 0);
      c = std::make_unique<test::FlockHolder>("VOUCHLN.LCK");
      EXPECT_TRUE(c->holding());
      a.reset();
    } else if (waits == 20) {
      c.reset();
      cLetGo = true;
    }
    usleep(2000);
    return waits < 2000;
  });
  ASSERT_TRUE(b.held());
  EXPECT_TRUE(cLetGo) << "held beside the other door's lock";
  struct stat held {};
  ASSERT_EQ(fstat(b.fd(), &held), 0);
  EXPECT_EQ(held.st_ino, InodeOf("VOUCHLN.LCK"));
  EXPECT_NE(held.st_ino, first);
}

// A clean-up removes the name while a door's mail runs: the door makes it
// anew and locks it, so the next door waits (and, past its minute, skips
// its mail) instead of locking a file of its own and replacing TEMP.TXT
// under the running utility.
TEST(MailLock, ANameRemovedWhileAMailRunsIsMadeAgainAndHeld) {
  HostFixture fx;
  const std::string gate = fx.root + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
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
      _exit(1);
    }
    _exit(0);
  }
  const std::string pidFile = fx.root + "mail/slmail.pid";
  ASSERT_TRUE(Eventually([&] { return PidIn(pidFile) > 0; }));
  const int slmail = PidIn(pidFile);
  ASSERT_EQ(unlink((fx.doorDir + "VOUCHLN.LCK").c_str()), 0);
  ASSERT_TRUE(Eventually([&] { return fx.Exists("VOUCHLN.LCK"); }))
      << "the name stayed gone while the mail ran";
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
  ASSERT_TRUE(OpenGate(gate));
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> mails = Mails(fx);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rfind("\r\n\\rdFIRST CALLER\\no has entered", 0), 0u) << mails[0];
  // Both files it held are let go.
  EXPECT_EQ(test::TryFlock(fx.doorDir + "VOUCHLN.LCK"), 0);
}

// VOUCHLN.LCK as something the door must not write its note into.
TEST(MailLock, AFileThatIsNotTheDoorsIsNeverWritten) {
  struct Case {
    const char* what;
    std::function<void(HostFixture&)> plant;
    bool refused;       // failure 75, no mail
    const char* keeps;  // a file that must stay byte for byte ("": USER.SL2 only)
  };
  const Case cases[] = {
      {"a hard link to USER.SL2",
       [](HostFixture& fx) { ASSERT_EQ(link(fx.HostFile("USER.SL2").c_str(), "VOUCHLN.LCK"), 0); },
       true, ""},
      {"another user's file",
       [](HostFixture& fx) {
         fx.Write("VOUCHLN.LCK", "");
         ASSERT_EQ(chown("VOUCHLN.LCK", geteuid() + 4321, static_cast<gid_t>(-1)), 0);
       },
       true, ""},
      {"a file of the sysop's under the name",
       [](HostFixture& fx) { fx.Write("VOUCHLN.LCK", "sysop's notes\nsecond line\n"); }, false,
       "VOUCHLN.LCK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    if (geteuid() != 0 && std::string(c.what) == "another user's file")
      GTEST_SKIP() << "giving a file away needs root";
    c.plant(fx);
    const std::string users = fx.Read(fx.HostFile("USER.SL2"));
    const std::string kept = *c.keeps ? fx.Read(c.keeps) : "";
    DoorHarness h;
    Prepare(h.session, fx, "JOHN DOE");
    int failure = 0;
    try {
      SendRefusedNumberMail(h.session);
    } catch (const Failure& f) {
      failure = f.number();
    }
    EXPECT_EQ(failure, c.refused ? 75 : 0);
    EXPECT_EQ(fx.MailRuns(), c.refused ? 0 : 1);
    EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
    if (*c.keeps) {
      EXPECT_EQ(fx.Read(c.keeps), kept);
    }
    EXPECT_FALSE(fx.Exists("TEMP.TXT"));
  }
}

// The lock is free, but the last holder's utility is still at TEMP.TXT:
// the next door waits for it within its minute, only for a live process of
// that name.
TEST(MailLock, TheLastHoldersUtilityIsWaitedForOnlyWhileItRuns) {
  struct Case {
    const char* what;
    const char* name;  // the noted process's name; "" for a zombie SLMAIL
    const char* noted;
    bool waits;
  };
  const Case cases[] = {
      {"SLMAIL still running", "SLMAIL", "SLMAIL", true},
      {"the PID now another program's", "sleep", "SLMAIL", false},
      {"SLMAIL ended, not yet reaped", "", "SLMAIL", false},
      {"a door named, not the utility", "vouchln", "vouchln", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    const bool zombie = !*c.name;
    test::Child noted(false, zombie ? "SLMAIL" : c.name);
    if (zombie) {
      ASSERT_EQ(kill(noted.pid(), SIGKILL), 0);
      siginfo_t info{};
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(noted.pid()), &info, WEXITED | WNOWAIT), 0);
    }
    fx.Write("VOUCHLN.LCK", std::to_string(noted.pid()) + " " + c.noted + "\n");
    DoorHarness h;
    Prepare(h.session, fx, "JOHN DOE");
    RecordingSink log;
    SetLogSink(&log);
    const double start = h.clock.Monotonic();
    SendRefusedNumberMail(h.session);
    SetLogSink(nullptr);
    const double waited = h.clock.Monotonic() - start;
    if (c.waits) {
      EXPECT_GE(waited, 60);
      EXPECT_LT(waited, 61);
      EXPECT_EQ(fx.MailRuns(), 0);
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0],
                "refused-number mail to \"SYSOP\" not sent: the mail lock VOUCHLN.LCK stayed "
                "held for 60 seconds, by PID " +
                    std::to_string(noted.pid()) + " \"SLMAIL\"");
      EXPECT_EQ(test::TryFlock(fx.doorDir + "VOUCHLN.LCK"), 0) << "the lock kept after the skip";
    } else {
      EXPECT_LT(waited, 1);
      EXPECT_EQ(fx.MailRuns(), 1);
    }
  }
}

// The real case: SLMAIL closes the descriptor it inherited, and its door is
// killed outright, so the lock is free while SLMAIL still reads TEMP.TXT.
// The next door neither replaces TEMP.TXT nor mails; the door after that,
// once SLMAIL is gone, does.
TEST(MailLock, AUtilityThatLetGoOfTheLockStillHoldsTheNextDoor) {
  HostFixture fx;
  const std::string gate = fx.root + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // The first run closes every descriptor past stderr and runs on as
  // SLMAIL, the same process, waiting at the gate (20 s: a hang guard).
  Utility(fx,
          "if [ -z \"$CLOSED\" ] && mkdir \"$d/first\" 2>/dev/null; then\n"
          "  echo $$ > \"$d/slmail.pid\"\n"
          "  CLOSED=1 exec python3 -c 'import os, sys; os.closerange(3, 1 << 16); "
          "os.execv(sys.argv[1], sys.argv[1:])' \"$0\" \"$@\"\n"
          "fi\n"
          "if [ -n \"$CLOSED\" ]; then echo closed > \"$d/closed\"; timeout 20 cat '" +
              gate +
              "' >/dev/null; fi\n"
              "cat TEMP.TXT > \"$d/$$.mail\"\n");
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
  ASSERT_TRUE(Eventually([&] { return fx.Exists(fx.root + "mail/closed"); }));
  const int slmail = PidIn(fx.root + "mail/slmail.pid");
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_EQ(waitpid(first, nullptr, 0), first);
  ASSERT_EQ(test::TryFlock(fx.doorDir + "VOUCHLN.LCK"), 0) << "the utility still holds the lock";
  {
    DoorHarness h;
    Prepare(h.session, fx, "SECOND CALLER");
    RecordingSink log;
    SetLogSink(&log);
    const double start = h.clock.Monotonic();
    SendRefusedNumberMail(h.session);
    SetLogSink(nullptr);
    EXPECT_LT(h.clock.Monotonic() - start, 61);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "refused-number mail to \"SYSOP\" not sent: the mail lock VOUCHLN.LCK stayed "
              "held for 60 seconds, by PID " +
                  std::to_string(slmail) + " \"SLMAIL\"");
  }
  EXPECT_NE(fx.Read("TEMP.TXT").find("\\rdFIRST CALLER\\no"), std::string::npos);
  ASSERT_TRUE(OpenGate(gate));
  ASSERT_TRUE(Eventually([&] { return test::ProcessEnded(slmail); }));
  {
    DoorHarness h;
    Prepare(h.session, fx, "THIRD CALLER");
    SendRefusedNumberMail(h.session);
  }
  const std::vector<std::string> mails = Mails(fx);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].rfind("\r\n\\rdFIRST CALLER\\no has entered", 0), 0u) << mails[0];
  EXPECT_EQ(mails[1].rfind("\r\n\\rdTHIRD CALLER\\no has entered", 0), 0u) << mails[1];
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

}  // namespace
}  // namespace vl
