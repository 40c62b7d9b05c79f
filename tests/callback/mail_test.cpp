/*
 * Checks the two mails the door sends, from their wording to the run of the mail utility. The text
 * tests build a mail from the session's call data and compare it directly. The posting tests let
 * the door write TEMP.TXT, run the utility on it and remove it, and then look at the recorded run,
 * the files left behind and the failure number. Fault hooks, a bound runner and a changed PATH
 * stand in for the ways a run can go wrong; the hook, the log sink and PATH outlive a test unless
 * they are put back.
 */
#include "door/callback/mail.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/log.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

void Prepare(DoorHarness& h, const HostFixture& fx, const std::string& name) {
  test::ReadyForStage(h.session, fx, {.name = name});
}

// Reads the whole profile, changes four fields and writes it back, so the rest keeps the values
// Prepare gave it.
void SetProfile(Session& s, int16_t time, int16_t access, int16_t access2, uint8_t ratio) {
  AccountProfile p = s.call().user.Profile();
  p.timeLimit = time;
  p.accessLevel = access;
  p.accessLevel2 = access2;
  p.ulDlRatio = ratio;
  s.call().user.SetProfile(p);
}

// Turns a Failure into its number, with 0 for a normal return. Other exceptions pass through and
// fail the test.
int FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.number();
  }
  return 0;
}

// The hook is global, so the destructor clears it even when an assertion leaves the test early.
// Declared after the harness, the guard goes first, and the harness is torn down without injected
// faults.
struct FaultGuard {
  explicit FaultGuard(FaultHook hook) { SetFaultHook(std::move(hook)); }
  ~FaultGuard() { SetFaultHook(nullptr); }
};

// Full paths of everything below dir, in a set, so that two snapshots compare regardless of the
// order in which the directory is read.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(e.path().string());
  return names;
}

TEST(MailText, Verification) {
  struct Case {
    const char* name;
    int16_t time, access, access2;
    uint8_t ratio;
    std::string expected;
  };
  // The second case takes the limits of the fields: the signed values keep their minus sign, and
  // the one-byte ratio 255 must come out as a number, not as a character. An empty name leaves the
  // two colour codes side by side.
  const Case cases[] = {
      {"JOHN DOE", 60, 10, 5, 3, test::kJohnDoeVerifiedMail},
      {"", -5, -32768, 32767, 255,
       "\r\n"
       "\\rd\\no successfully completed CallBack Verification!\r\n"
       "\r\n"
       "\\lcPhone:   \\no555-1234\r\n"
       "\\lcTime:    \\no-5 minutes.\r\n"
       "\\lcAccess:  \\no-32768/32767\r\n"
       "\\lcRatio:   \\no1:255\r\n"
       "\r\n"
       "\r\n"
       "\\grForwarded via \\lgVouchline v0.09\\wh By Tessavar\r\n"},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, c.name);
    SetProfile(h.session, c.time, c.access, c.access2, c.ratio);
    EXPECT_EQ(VerificationMailText(h.session.call()), c.expected) << c.name;
  }
}

TEST(MailText, RefusedNumber) {
  struct Case {
    double time;
    Date date;
    const char* timeText;
    const char* dateText;
  };
  // Fractions of a second are cut off, not rounded: 9.75 shows as 09, and 86399.99 stays 23:59:59
  // instead of reaching 24:00:00.
  const Case cases[] = {
      {13 * 3600 + 5 * 60 + 9.75, {3, 7, 1995}, "13:05:09", "03-07-1995"},
      {0, {1, 1, 2000}, "00:00:00", "01-01-2000"},
      {86399.99, {12, 31, 1999}, "23:59:59", "12-31-1999"},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h(c.time, c.date);
    Prepare(h, fx, "Mary Smith");
    // The mail shows the last seven of the ten digits: 000 911 0007 becomes 911-0007.
    h.session.call().phoneDigits = {'0', '0', '0', '9', '1', '1', '0', '0', '0', '7'};
    EXPECT_EQ(RefusedNumberMailText(h.session),
              test::RefusedNumberMail("Mary Smith", "911-0007", c.timeText, c.dateText))
        << c.timeText;
  }
}

// A name from USER.SL2 may hold any byte; in TEMP.TXT a control code is a
// blank, so no line of the mail can be forged and the sysop's screen is not
// moved. CP437 letters stay.
TEST(MailText, ControlCodesOfTheNameAreBlanks) {
  struct Case {
    std::string name, shown;
  };
  // Each control byte becomes one blank, so "\r\n" gives two and the length is kept. Backslash
  // codes in a name are left as they are. The name with a NUL needs its explicit length, or the
  // string would end at the N.
  const Case cases[] = {
      {"EVE\r\n\\lcPhone:   \\no5550000", "EVE  \\lcPhone:   \\no5550000"},
      {"A\rB\nC", "A B C"},
      {std::string("N\0M", 3), "N M"},
      {"\x1b[2J\tX\x7f", " [2J X "},
      {"J\x81RGEN \xff", "J\x81RGEN \xff"},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, c.name);
    const std::string verified = VerificationMailText(h.session.call());
    const std::string refused = RefusedNumberMailText(h.session);
    // Compares up to the time line, so a line added by the name would show. If that line were
    // absent, the whole text would be compared and the check would fail.
    EXPECT_EQ(verified.substr(0, verified.find("\\lcTime")),
              "\r\n\\rd" + c.shown +
                  "\\no successfully completed CallBack Verification!\r\n\r\n"
                  "\\lcPhone:   \\no555-1234\r\n")
        << c.shown;
    // The search starts at 2 to skip the line break that opens the mail; adding 2 keeps the one
    // that ends the first line.
    EXPECT_EQ(refused.substr(0, refused.find("\r\n", 2) + 2),
              "\r\n\\rd" + c.shown + "\\no has entered an INVALID NUMBER!\r\n")
        << c.shown;
  }
}

std::string Join(const std::vector<std::string>& args) {
  std::string line;
  // An empty argument still gets its separator, so an empty recipient shows as two blanks after
  // -t.
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

TEST(MailCommand, OneArgumentPerValue) {
  struct Case {
    const char* sendMailTo;  // the 20-byte field, space-filled
    const char* name;
    const char* hostDir;
    const char* to;  // the argument after -t
  };
  // Leading blanks and the fill of the field are dropped, but a tab stays. Blanks inside a
  // recipient or directory do not split it, while the subject is passed as two arguments.
  const Case cases[] = {
      {"SYSOP", "JOHN DOE", "/srv/bbs/", "SYSOP"},
      {"  SYSOP", "JOHN DOE", "/srv/bbs/", "SYSOP"},
      {"JOHN Q SYSOP", "A", "/srv/My BBS/", "JOHN Q SYSOP"},
      {"", "JOHN DOE", "/srv/bbs/", ""},
      {"\tSYSOP", "x", "C:\\BBS\\", "\tSYSOP"},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, c.name);
    SetFieldText(h.session.call().door.sendMailTo, c.sendMailTo);
    h.session.call().hostDir = c.hostDir;
    std::vector<std::string> args = MailCommand(h.session.call());
    EXPECT_EQ(args, (std::vector<std::string>{"SLMAIL", "S", "MAIL", "-t", c.to, "-s", "CallBack",
                                              "Verification", "-f", c.name, "-x", "TEMP.TXT", "-p",
                                              c.hostDir}))
        << c.sendMailTo;
    EXPECT_EQ(Join(args), std::string("SLMAIL S MAIL -t ") + c.to +
                              " -s CallBack Verification -f " + c.name + " -x TEMP.TXT -p " +
                              c.hostDir);
  }
}

TEST(PostMail, NameWithShellCharactersIsOneArgumentOfOneRun) {
  HostFixture fx;
  // Had a shell read this, the touch commands would leave files behind and the blanks and the line
  // break would split the name. The argument keeps the name byte for byte, although the mail text
  // shows the line break as a blank.
  const std::string name =
      "a;b | c & d $(touch pwned) `touch tick` <in >out \"dq\" 'sq' * ?\nsecond  line ";
  DoorHarness h;
  Prepare(h, fx, name);
  // Taken after Prepare, so the files of the setup are in both snapshots.
  std::set<std::string> before = Entries(fx.root);
  SendRefusedNumberMail(h.session);
  ASSERT_EQ(fx.MailRuns(), 1);
  EXPECT_EQ(fx.MailArgs(1),
            (std::vector<std::string>{"S", "MAIL", "-t", "SYSOP", "-s", "CallBack", "Verification",
                                      "-f", name, "-x", "TEMP.TXT", "-p", fx.hostDir}));
  EXPECT_EQ(fx.MailText(1), RefusedNumberMailText(h.session));
  // Nothing but the stand-in's own record of the run and the door's lock
  // file was created.
  std::set<std::string> after = Entries(fx.root);
  for (const char* made : {"mail/1.args", "mail/1.txt", "door/VOUCHLN.LCK"})
    after.erase(fx.root + made);
  EXPECT_EQ(after, before);
}

TEST(PostMail, VerificationMailThroughTheUtility) {
  HostFixture fx;
  fx.Write("TEMP.TXT", std::string(2000, 'o'));  // an old, longer one is replaced
  DoorHarness h;
  Prepare(h, fx, "JOHN DOE");
  SetProfile(h.session, 60, 10, 5, 3);
  SetFieldText(h.session.call().door.sendMailTo, "");
  SendVerificationMail(h.session);
  ASSERT_EQ(fx.MailRuns(), 1);
  EXPECT_EQ(fx.MailText(1), VerificationMailText(h.session.call()));
  std::vector<std::string> args = fx.MailArgs(1);
  // The record leaves out the program name: 13 arguments here against 14 in MailCommand.
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args[2], "-t");
  EXPECT_EQ(args[3], "") << "a blank SendMailTo is an empty recipient";
  EXPECT_EQ(args[4], "-s");
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

TEST(PostMail, MissingUtilityGoesUnnoticedAndTheFileIsStillRemoved) {
  HostFixture fx;
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  std::string path = getenv("PATH");
  setenv("PATH", (fx.root + "nowhere").c_str(), 1);
  DoorHarness h;
  Prepare(h, fx, "JOHN DOE");
  EXPECT_EQ(FailureOf([&] { SendRefusedNumberMail(h.session); }), 0);
  // PATH belongs to the whole process, and later tests need it to find the utility.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(fx.MailRuns(), 0);
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

TEST(PostMail, RunsOnTheWrittenFileAndShowsItsOutputLocally) {
  HostFixture fx;
  DoorHarness h;
  Prepare(h, fx, "JOHN DOE");
  std::vector<std::vector<std::string>> runs;
  std::string textDuringRun;
  h.session.BindRunner([&](const std::vector<std::string>& argv, const RunHooks&) {
    runs.push_back(argv);
    // Has to be read during the run, since the file is gone once PostMail returns.
    textDuringRun = fx.Read("TEMP.TXT");
    return RunResult{true, 3, "Message posted.\nTo: SYSOP\r\n"};
  });
  PostMail(h.session, "the text\r\n");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"SLMAIL", "S", "MAIL", "-t", "SYSOP", "-s",
                                               "CallBack", "Verification", "-f", "JOHN DOE", "-x",
                                               "TEMP.TXT", "-p", fx.hostDir}));
  EXPECT_EQ(textDuringRun, "the text\r\n");
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
  // A bare "\n" and "\r\n" both start a new row at column 1, so two lines of output leave the
  // cursor on row 3.
  EXPECT_EQ(h.local().RowTrimmed(1), "Message posted.");
  EXPECT_EQ(h.local().RowTrimmed(2), "To: SYSOP");
  EXPECT_EQ(h.local().Row(), 3);
  EXPECT_EQ(h.local().Col(), 1);
}

TEST(PostMail, Failures) {
  struct Case {
    const char* what;
    const char* op;  // the operation on TEMP.TXT that fails
    int err;
    int number;  // 0: none
    int runs;
  };
  // A failure to create or write the file stops the door before the utility runs; a failed removal
  // comes after it, hence 1 run. A file that is already gone at removal is no failure.
  const Case cases[] = {
      {"cannot create", "open", EACCES, 70, 0},
      {"disk full", "write", ENOSPC, 61, 0},
      {"cannot remove", "remove", EACCES, 70, 1},
      {"already gone", "remove", ENOENT, 0, 1},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, "JOHN DOE");
    // A nonzero result makes the operation fail with that error; 0 lets it go ahead. Operations on
    // other files are left alone.
    FaultGuard guard([&](std::string_view op, std::string_view path) {
      return op == c.op && path.ends_with("TEMP.TXT") ? c.err : 0;
    });
    EXPECT_EQ(FailureOf([&] { SendRefusedNumberMail(h.session); }), c.number) << c.what;
    EXPECT_EQ(fx.MailRuns(), c.runs) << c.what;
  }
}

// The clean-up after a failure fails too: the first failure ends the door,
// the second is logged.
TEST(PostMail, ARemoveThatFailsAfterAFailureIsLogged) {
  HostFixture fx;
  DoorHarness h;
  Prepare(h, fx, "JOHN DOE");
  FaultGuard guard([](std::string_view op, std::string_view path) {
    if (!path.ends_with("TEMP.TXT")) return 0;
    // The write fails first, with 61; the removal that follows fails with 70, which must not
    // replace it.
    return op == "write" ? ENOSPC : op == "remove" ? EACCES : 0;
  });
  RecordingSink log;
  SetLogSink(&log);
  const int number = FailureOf([&] { SendRefusedNumberMail(h.session); });
  // The sink is a local object, so it is taken out before an ASSERT can leave the test.
  SetLogSink(nullptr);
  EXPECT_EQ(number, 61);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("failure 70"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("while removing TEMP.TXT"), std::string::npos) << log.lines[0];
  EXPECT_EQ(log.levels[0], LogLevel::kWarning);
}

TEST(PostMail, UtilityThatRemovesTheFileItself) {
  HostFixture fx;
  DoorHarness h;
  Prepare(h, fx, "JOHN DOE");
  h.session.BindRunner([&](const std::vector<std::string>&, const RunHooks&) {
    // The door's own removal then finds no file, the real form of the ENOENT case above.
    fx.Remove("TEMP.TXT");
    return RunResult{true, 0, ""};
  });
  EXPECT_EQ(FailureOf([&] { SendRefusedNumberMail(h.session); }), 0);
}

}  // namespace
}  // namespace vl
