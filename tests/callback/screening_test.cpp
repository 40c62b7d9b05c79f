/*
 * Checks how a typed number is screened: against the home area code, the 911 rule, and the good,
 * bad and already-verified lists. The first tests run the one stage on a prepared session and
 * compare its outcome, the bytes the caller received and the number of mails sent. The
 * ScreeningInTheDoor tests run the whole door from the opening question, to see where each refusal
 * leads. A long-distance or already verified number returns the caller to that question, while a
 * refused number mails the sysop and ends the door.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "door/callback/mail.h"
#include "door/callback/stages.h"
#include "platform/files.h"
#include "tests/support/stage_harness.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;
using test::SimLine;

const std::string kVerifying = " \r\n \r\n\x1b[1;32m            (Verifying Number... \r\n";
// The 22 backspaces return to column 1 and 20 blanks cover the 20 columns of the prompt, so these
// bytes appear only after the space bar has been taken.
const std::string kPause =
    "\x1b[1;34mPlease press \x1b[0;31m[SPACE]" + std::string(22, '\b') + std::string(20, ' ');

std::string Shown(const std::string& name) {
  return "\x1b[1;33m" + name + " screen\x1b[0m\r\n";
}

std::string Blanks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " \r\n";
  return s;
}

// The search resumes one character after each hit, so overlapping matches would count too.
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A remote ANSI session as start-up leaves it, about to screen `digits`.
void Prepare(DoorHarness& h, const HostFixture& fx, const std::string& digits) {
  test::ReadyForStage(h.session, fx, {.digits = digits});
  // The reply waits for the pause prompt; an accepted number never shows one and leaves it unused.
  h.line.When("[SPACE]", " ");
}

enum class Next { kPassword, kOpeningQuestion, kEnd };

// Folds the stage's result into three outcomes. A stage outside the three fails the test here, but
// still returns as kOpeningQuestion so that the case runs on.
Next RunScreening(Session& s) {
  Stage next = RunStage(s, Stage::kScreenNumber);
  if (next == Stage::kEndDoor) return Next::kEnd;
  EXPECT_TRUE(next == Stage::kEnterCallbackPassword || next == Stage::kAskToContinue);
  return next == Stage::kEnterCallbackPassword ? Next::kPassword : Next::kOpeningQuestion;
}

// The blanks are the empty rows between the display and the pause prompt: one after LONG, three
// after DUPE and BADNUM. An accepted number has no display and no pause.
struct Outcome {
  Next next;
  std::string display;  // "" when accepted
  int blanks;
};
const Outcome kAccepted{Next::kPassword, "", 0};
const Outcome kLong{Next::kOpeningQuestion, "LONG", 1};
const Outcome kDupe{Next::kOpeningQuestion, "DUPE", 3};
const Outcome kBadNumber{Next::kEnd, "BADNUM", 3};

// Long distance is decided first, then 911 as area code or exchange, and only then the lists. A
// place on the good list does not rescue a number from the 911 rule or the bad list, and the bad
// list wins over an earlier verification.
TEST(ScreenNumber, TestsInTheirOrder) {
  struct Case {
    const char* what;
    // Compared as a number, not as text: "41 " is 41, which 041 equals and 410 does not. Blanks
    // and "abc" count as 0 and so match 000, while "4.5" matches nothing, not even 004.
    const char* home;  // LocalAreaCode, 3 characters
    const char* digits;
    // No file and an empty file are opposites: without the list the test is skipped, while an
    // empty list allows no number at all.
    std::optional<std::string> good;  // nullopt: no GOODNUM.SL2
    std::string bad, verify;
    Outcome outcome;
    // Stands last with a default so that the rows that don't need it can leave it out.
    bool goodUnreadable = false;
  };
  const std::string listed = "5551234\r\n";
  const std::string record = "5551234\r\n  ^-----JOHN DOE\r\n";
  const Case cases[] = {
      {"no lists name it", "416", "4165551234", std::nullopt, "", "", kAccepted},
      {"other area code, listed everywhere", "416", "4175551234", listed, listed, record, kLong},
      {"leading zero compared by value", "41 ", "0415551234", std::nullopt, "", "", kAccepted},
      {"home code 41 refuses 410", "41 ", "4105551234", std::nullopt, "", "", kLong},
      {"blank home code passes 000", "   ", "0005551234", std::nullopt, "", "", kAccepted},
      {"blank home code refuses 416", "   ", "4165551234", std::nullopt, "", "", kLong},
      {"home code abc passes 000", "abc", "0005551234", std::nullopt, "", "", kAccepted},
      {"home code 4.5 passes nothing", "4.5", "0045551234", std::nullopt, "", "", kLong},
      {"exchange 911", "416", "4169111234", std::nullopt, "", "", kBadNumber},
      {"exchange 911 though the good list allows it", "416", "4169111234", "911????\r\n", "",
       "9111234\r\n  ^-----X\r\n", kBadNumber},
      {"area code 911 at home", "911", "9115551234", std::nullopt, "", "", kBadNumber},
      {"area code 911 elsewhere is long distance", "416", "9115551234", std::nullopt, "", "",
       kLong},
      {"empty good list refuses everything", "416", "4165551234", "", "", "", kBadNumber},
      {"good list by exchange", "416", "4165551234", "444,555\r\n", "", "", kAccepted},
      {"good list by pattern", "416", "4165551234", "555??34\r\n", "", "", kAccepted},
      {"missing from the good list", "416", "4165551234", "556\r\n5551235\r\n", "", "", kBadNumber},
      {"good list 55? is no wildcard", "416", "4165551234", "55?\r\n", "", "", kBadNumber},
      {"unreadable good list is skipped", "416", "4165551234", "", "", "", kAccepted, true},
      {"on the good and the bad list", "416", "4165551234", "555\r\n", listed, "", kBadNumber},
      {"bad list by exchange pattern", "416", "4165551234", std::nullopt, "555????\r\n", "",
       kBadNumber},
      {"bare exchange on the bad list refuses nothing", "416", "4165551234", std::nullopt,
       "555\r\n", "", kAccepted},
      {"bad and verified: bad wins", "416", "4165551234", std::nullopt, listed, record, kBadNumber},
      {"verified", "416", "4165551234", std::nullopt, "", record, kDupe},
      {"good and verified", "416", "4165551234", "555\r\n", "", record, kDupe},
      {"verified elsewhere: same seven digits", "416", "4165551234", std::nullopt, "",
       "5559999\r\n  ^-----A\r\n5551234\r\n  ^-----B\r\n", kDupe},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    SetFieldText(fx.door.localAreaCode, c.home);
    if (c.good) fx.Write("GOODNUM.SL2", *c.good);
    fx.Write("BADNUM.SL2", c.bad);
    fx.Write("VERIFY.SL2", c.verify);
    if (c.goodUnreadable) {
      // The hook fails only the opening of GOODNUM.SL2 with EACCES; 0 lets other operations
      // through. The file exists but is empty, so acceptance shows that the list was skipped and
      // not read as empty.
      SetFaultHook([](std::string_view op, std::string_view path) {
        return op == "open" && path.ends_with("GOODNUM.SL2") ? EACCES : 0;
      });
    }
    DoorHarness h;
    Prepare(h, fx, c.digits);
    Next next = RunScreening(h.session);
    // The hook is shared by the whole process and has to go before the checks and the next case
    // touch files.
    SetFaultHook(nullptr);

    EXPECT_EQ(next, c.outcome.next) << c.what;
    std::string expected = kVerifying;
    if (!c.outcome.display.empty())
      expected += Shown(c.outcome.display) + Blanks(c.outcome.blanks) + kPause;
    EXPECT_EQ(h.line.caller().raw, expected) << c.what;
    // The refused-number mail goes out whatever GenerateSysopMail holds.
    EXPECT_EQ(fx.MailRuns(), c.outcome.display == "BADNUM" ? 1 : 0) << c.what;
    EXPECT_FALSE(fx.Exists("TEMP.TXT")) << c.what;
    // The parts of the number are filled in whatever the outcome, also for a number refused before
    // the lists are read.
    const CallerPhone& p = h.session.call().phone;
    std::string d = c.digits;
    EXPECT_EQ(p.areaCode, d.substr(0, 3)) << c.what;
    EXPECT_EQ(p.localNumber, d.substr(3)) << c.what;
    EXPECT_EQ(p.exchange, d.substr(3, 3)) << c.what;
    // The value drops leading zeros that the text keeps: "041" is stored as text and as 41.
    EXPECT_EQ(p.areaCodeValue, std::stoi(d.substr(0, 3))) << c.what;
  }
}

// The sample BADNUM.SL2 refuses the N11 service exchanges and 976, whole
// exchanges only: the same digits elsewhere in a number pass.
TEST(ScreenNumber, SampleBadListRefusesTheServiceExchanges) {
  const std::string sample =
      tools_test::Scratch::Read(tools_test::SourceDir() + "/share/vouchline/BADNUM.SL2");
  // An empty sample would refuse nothing, and the cases expected to pass would then prove nothing.
  ASSERT_FALSE(sample.empty());
  struct Case {
    const char* digits;
    bool refused;
  };
  // The passing rows are near misses. Exchanges 111, 212, 912 and 997 resemble listed ones, while
  // 555-2110, 555-9760 and 967-0976 carry 211 or 976 outside the exchange.
  const Case cases[] = {
      {"4162110000", true},  {"4163111234", true},  {"4164119999", true},  {"4165115555", true},
      {"4166110001", true},  {"4167112345", true},  {"4168114321", true},  {"4169111234", true},
      {"4169760000", true},  {"4169765309", true},  {"4165550199", false}, {"4162121234", false},
      {"4161111234", false}, {"4169121234", false}, {"4169975123", false}, {"4165552110", false},
      {"4165559760", false}, {"4169670976", false},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    fx.Write("BADNUM.SL2", sample);
    DoorHarness h;
    Prepare(h, fx, c.digits);
    Next next = RunScreening(h.session);
    EXPECT_EQ(next, c.refused ? Next::kEnd : Next::kPassword) << c.digits;
    EXPECT_EQ(h.line.caller().raw.find(Shown("BADNUM")) != std::string::npos, c.refused)
        << c.digits;
    EXPECT_EQ(fx.MailRuns(), c.refused ? 1 : 0) << c.digits;
  }
}

TEST(ScreenNumber, LocalScreenShowsTheSameInItsColours) {
  HostFixture fx;
  DoorHarness h;
  Prepare(h, fx, "4165551234");
  EXPECT_EQ(RunScreening(h.session), Next::kPassword);
  // Two blank rows come first, so the text stands in row 3; its twelve leading blanks put the
  // bracket in column 13.
  EXPECT_EQ(h.local().RowTrimmed(3), "            (Verifying Number...");
  EXPECT_EQ(h.local().At(3, 13).attr, 0x0A);
  EXPECT_EQ(h.local().Row(), 4);
  EXPECT_EQ(h.local().Col(), 1);
}

TEST(ScreenNumber, RefusedNumberMailGoesOutBeforeThePause) {
  HostFixture fx;
  fx.Write("BADNUM.SL2", "\"5551234\"\r\n");
  // The clock starts at 47109.75 seconds after midnight, which the mail must show as 13:05:09 with
  // the fraction cut off, not rounded to :10.
  DoorHarness h(13 * 3600 + 5 * 60 + 9.75, {3, 7, 1995});
  Prepare(h, fx, "4165551234");
  std::string sentAtMail;
  // This runner copies what the caller has received at the moment the mail utility is started,
  // then runs the utility for real. The copy must end with the three blank rows and hold no pause
  // prompt.
  h.session.BindRunner([&](const std::vector<std::string>& argv, const RunHooks& hooks) {
    sentAtMail = h.line.caller().raw;
    return RunProgram(argv, hooks);
  });
  EXPECT_EQ(RunScreening(h.session), Next::kEnd);
  EXPECT_EQ(sentAtMail, kVerifying + Shown("BADNUM") + Blanks(3));
  ASSERT_EQ(fx.MailRuns(), 1);
  EXPECT_EQ(fx.MailText(1),
            test::RefusedNumberMail("JOHN DOE", "555-1234", "13:05:09", "03-07-1995"));
  // The subject reaches the utility as two arguments, split at its blank, while the caller's name
  // stays whole as one.
  EXPECT_EQ(fx.MailArgs(1),
            (std::vector<std::string>{"S", "MAIL", "-t", "SYSOP", "-s", "CallBack", "Verification",
                                      "-f", "JOHN DOE", "-x", "TEMP.TXT", "-p", fx.hostDir}));
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

// The whole door on the simulated line, from the opening question.
// Seconds since midnight as hh:mm:ss.
std::string Clock24(double seconds) {
  // The fraction is cut off here, as the mail's own time is, so the two can be compared; the hours
  // wrap to 00 after midnight.
  const int s = static_cast<int>(seconds);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
  return buf;
}

struct WholeDoor {
  HostFixture fx;
  DoorHarness h;
  std::string raw() { return h.line.caller().raw; }
};

TEST(ScreeningInTheDoor, LongDistanceLeadsBackToTheOpeningQuestion) {
  WholeDoor w;
  // One minute: the door ends by itself while the password is awaited.
  w.fx.host.bytes[HostConfig::kMinutesLeft] = 1;
  // The host file must be written again before Run, or the changed minute stays in the fixture's
  // memory.
  w.fx.WriteHost();
  SimLine& line = w.h.line;
  line.When("continue? ", "y");
  line.When("(", "4175551234\r");
  line.When("[SPACE]", " ");
  line.When("continue? ", "y");
  line.When("(", "4165551234\r");
  EXPECT_EQ(w.h.Run(w.fx), 0);
  std::string raw = w.raw();
  EXPECT_EQ(Count(raw, "FIRST screen"), 2u);
  EXPECT_EQ(Count(raw, "PHONE screen"), 2u);
  EXPECT_EQ(Count(raw, "LONG screen"), 1u);
  EXPECT_EQ(Count(raw, "PASS screen"), 1u);
  EXPECT_NE(raw.find(Shown("LONG") + Blanks(1) + kPause + Shown("FIRST")), std::string::npos)
      << "FIRST follows the pause at once, below it";
  EXPECT_LT(raw.find("LONG screen"), raw.rfind("FIRST screen"));
  // The second number has replaced the long-distance one, whose area code was 417.
  EXPECT_EQ(w.h.session.call().phone.areaCode, "416");
  EXPECT_EQ(w.fx.MailRuns(), 0);
}

TEST(ScreeningInTheDoor, DupeLeadsBackToTheOpeningQuestion) {
  WholeDoor w;
  w.fx.Write("VERIFY.SL2", "5551234\r\n  ^-----JOHN DOE\r\n");
  SimLine& line = w.h.line;
  line.When("continue? ", "y");
  line.When("(", "4165551234\r");
  line.When("[SPACE]", " ");
  // Answering no at the second opening question is what ends this call.
  line.When("continue? ", "n");
  EXPECT_EQ(w.h.Run(w.fx), 0);
  std::string raw = w.raw();
  EXPECT_EQ(Count(raw, "FIRST screen"), 2u);
  EXPECT_NE(raw.find(kVerifying + Shown("DUPE") + Blanks(3) + kPause), std::string::npos);
  EXPECT_EQ(Count(raw, "PASS screen"), 0u);
  EXPECT_EQ(w.fx.MailRuns(), 0);
  // A refusal as already verified adds no second record for the number.
  EXPECT_EQ(w.fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
}

TEST(ScreeningInTheDoor, RefusedNumberMailsAndEnds) {
  WholeDoor w;
  SimLine& line = w.h.line;
  line.When("continue? ", "y");
  line.When("(", "4169111234\r");
  line.When("[SPACE]", " ");
  EXPECT_EQ(w.h.Run(w.fx), 0);
  // Taken after Run has returned, so it is an upper bound for the time in the mail.
  const std::string ended = Clock24(w.h.clock.TimeOfDay());
  std::string raw = w.raw();
  EXPECT_TRUE(raw.ends_with(kVerifying + Shown("BADNUM") + Blanks(3) + kPause));
  EXPECT_EQ(Count(raw, "FIRST screen"), 1u);
  ASSERT_EQ(w.fx.MailRuns(), 1);
  // The time of the mail lies between the start at noon and the end.
  std::string text = w.fx.MailText(1);
  const std::string timeLabel = "\\lcTime:    \\no";
  const size_t at = text.find(timeLabel);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string sent = text.substr(at + timeLabel.size(), 8);
  EXPECT_TRUE(std::regex_match(sent, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << sent;
  // Plain string comparison orders these times correctly because each field has two digits and the
  // call stays within one day.
  EXPECT_GE(sent, "12:00:00");
  EXPECT_LE(sent, ended);
  // The expected mail is built with the time just read from it, so this compares everything but
  // the time, which the bounds above cover.
  EXPECT_EQ(text, test::RefusedNumberMail("JOHN DOE", "911-1234", sent, "12-15-1994"));
  EXPECT_FALSE(w.fx.Exists("TEMP.TXT"));
  EXPECT_FALSE(w.h.line.isOpen);
}

TEST(ScreeningInTheDoor, MissingListsAreFailure53) {
  struct Case {
    const char* what;
    const char* missing;
    const char* digits;
    bool fatal;
  };
  // A list matters only when screening gets as far as reading it. A 417 number is turned away as
  // long distance and exchange 911 is refused outright, so a missing file goes unnoticed in both.
  const Case cases[] = {
      {"BADNUM.SL2 missing", "BADNUM.SL2", "4165551234", true},
      {"VERIFY.SL2 missing", "VERIFY.SL2", "4165551234", true},
      {"lists are not read for a long-distance number", "BADNUM.SL2", "4175551234", false},
      {"nor for exchange 911", "VERIFY.SL2", "4169111234", false},
  };
  for (const Case& c : cases) {
    WholeDoor w;
    w.fx.Remove(c.missing);
    SimLine& line = w.h.line;
    // One script serves all the cases: replies whose prompt never comes stay unused. Only the
    // long-distance case returns to the opening question and needs the final "n".
    line.When("continue? ", "y");
    line.When("(", std::string(c.digits) + "\r");
    line.When("[SPACE]", " ");
    line.When("continue? ", "n");
    // The exit code is 0 even after the fatal error, so the cases are told apart by the local
    // screen.
    EXPECT_EQ(w.h.Run(w.fx), 0);
    bool fatal = w.h.local().RowTrimmed(2) == "A fatal error has occured!";
    EXPECT_EQ(fatal, c.fatal) << c.what;
    if (c.fatal) {
      EXPECT_EQ(w.h.local().RowTrimmed(3), "53") << c.what;
      EXPECT_TRUE(w.raw().ends_with(kVerifying)) << c.what << ": the caller sees nothing of it";
    }
    EXPECT_FALSE(w.h.line.isOpen) << c.what;
  }
}

}  // namespace
}  // namespace vl
