// Whole calls on the simulated line, read back from the sysop log: one line
// per event, in order, and never the password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "door/session/events.h"
#include "platform/log.h"
#include "tests/support/case_name.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

constexpr char kPassword[] = "Zq7pass";

const char kCall[] = "call: user 2 \"JOHN DOE\", remote, COM1 at 2400 bps";
const char kAccepted[] = "number 416-555-1234 accepted";

// The caller up to the disconnect question, answering yes.
void ToTheDialBack(DoorHarness& h) {
  h.line.When("continue? ", "y");
  h.line.When("(", "4165551234\r");
  h.line.When("PW: ", std::string(kPassword) + "\r");
  h.line.When("verification: ", std::string(kPassword) + "\r");
  h.line.When("go on? ", "y");
}

// The person called back gets the password right.
test::SimLine::Callee Answers() {
  return {true, 6, -1, {{"PW: ", std::string(kPassword) + "\r"}, {"[SPACE]", " "}}};
}

// A number typed at the opening question; then the pause and, for the
// outcomes that lead back, N.
void Refused(DoorHarness& h, const std::string& digits, bool backToQuestion) {
  h.line.When("continue? ", "y");
  h.line.When("(", digits + "\r");
  h.line.When("[SPACE]", " ");
  if (backToQuestion) h.line.When("continue? ", "n");
}

void Slmail(HostFixture& fx, const std::string& body) {
  std::string path = fx.root + "bin/SLMAIL";
  fx.Write(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

struct Scenario {
  std::string name;
  std::function<void(HostFixture&, DoorHarness&)> setup;
  // The whole log but its last line; "{host}" stands for the host directory.
  std::vector<std::string> lines;
  // How that last line says the call ended.
  std::string ending;
};

const Scenario kScenarios[] = {
    {"Verified",
     [](HostFixture& fx, DoorHarness& h) {
       fx.door.generateSysopMail = 1;
       fx.WriteDoor();
       ToTheDialBack(h);
       h.line.SetCallee("5551234", Answers());
     },
     {kCall, kAccepted, "dial-back attempt 1 of 3: dialling 5551234",
      "dial-back attempt 1 of 3: connected",
      "verified 416-555-1234: time limit 60 minutes, access 10/5, ratio 1:3, expiry 01/15/95",
      "verification mail to \"SYSOP\": SLMAIL exit status 0"},
     "verified"},
    {"LocalVerifiedWithoutExpiry",
     [](HostFixture& fx, DoorHarness& h) {
       fx.host.bytes[HostConfig::kComPort] = 0;
       fx.host.bytes[HostConfig::kUpgradeExpiryDays] = 0;
       fx.WriteHost();
       h.console.When("continue? ", "y");
       h.console.When("(", "4165551234\r");
       h.console.When("PW: ", std::string(kPassword) + "\r");
       h.console.When("verification: ", std::string(kPassword) + "\r");
       h.console.When("go on? ", "y");
       h.console.When("PW: ", std::string(kPassword) + "\r");
       h.console.When("[SPACE]", " ");
     },
     {"call: user 2 \"JOHN DOE\", local", kAccepted, "dial-back skipped: local session",
      "verified 416-555-1234: time limit 60 minutes, access 10/5, ratio 1:3, no expiry"},
     "verified"},
    {"LongDistance",
     [](HostFixture&, DoorHarness& h) { Refused(h, "9055551234", true); },
     {kCall, "number 905-555-1234 refused: long distance (home area code \"416\")"},
     "long distance"},
    {"Exchange911",
     [](HostFixture&, DoorHarness& h) { Refused(h, "4169111234", false); },
     {kCall, "number 416-911-1234 refused: exchange 911",
      "refused-number mail to \"SYSOP\": SLMAIL exit status 0"},
     "refused"},
    {"AreaCode911",
     [](HostFixture& fx, DoorHarness& h) {
       SetFieldText(fx.door.localAreaCode, "911");
       fx.WriteDoor();
       Refused(h, "9115551234", false);
     },
     {kCall, "number 911-555-1234 refused: area code 911",
      "refused-number mail to \"SYSOP\": SLMAIL exit status 0"},
     "refused"},
    {"NotOnTheAllowedList",
     [](HostFixture& fx, DoorHarness& h) {
       fx.Write("GOODNUM.SL2", "555????\r\n");
       Refused(h, "4166661234", false);
     },
     {kCall, "number 416-666-1234 refused: not on the allowed list GOODNUM.SL2",
      "refused-number mail to \"SYSOP\": SLMAIL exit status 0"},
     "refused"},
    {"RefusedPattern",
     [](HostFixture& fx, DoorHarness& h) {
       fx.Write("BADNUM.SL2", "555????\r\n");
       Refused(h, "4165551234", false);
     },
     {kCall, "number 416-555-1234 refused: matches a pattern in BADNUM.SL2",
      "refused-number mail to \"SYSOP\": SLMAIL exit status 0"},
     "refused"},
    {"AlreadyVerified",
     [](HostFixture& fx, DoorHarness& h) {
       fx.Write("VERIFY.SL2", "5551234\r\n  ^-----SOMEONE\r\n");
       Refused(h, "4165551234", true);
     },
     {kCall, "number 416-555-1234 refused: already verified (on VERIFY.SL2)"},
     "already verified"},
    {"PasswordMismatchThenCarrierLost",
     [](HostFixture&, DoorHarness& h) {
       h.line.When("continue? ", "y");
       h.line.When("(", "4165551234\r");
       h.line.When("PW: ", std::string(kPassword) + "\r");
       h.line.When("verification: ", "other\r");
       h.line.HangUpWhen("[SPACE]");
     },
     {kCall, kAccepted, "callback password entries differ",
      "carrier lost during callback password entry"},
     "carrier lost"},
    {"FailedAttemptThenConnected",
     [](HostFixture&, DoorHarness& h) {
       ToTheDialBack(h);
       // Nobody answers the first dial; the second is answered.
       for (int i = 1; i <= 200; ++i)
         h.clock.Schedule(0.5 * i, [&h] {
           if (h.line.dials >= 1) h.line.SetCallee("5551234", Answers());
         });
     },
     {kCall, kAccepted, "dial-back attempt 1 of 3: dialling 5551234",
      "dial-back attempt 1 of 3: no carrier within 40 seconds",
      "dial-back attempt 2 of 3: dialling 5551234", "dial-back attempt 2 of 3: connected",
      "verified 416-555-1234: time limit 60 minutes, access 10/5, ratio 1:3, expiry 01/15/95"},
     "verified"},
    {"EveryAttemptFailed",
     [](HostFixture& fx, DoorHarness& h) {
       fx.door.dialAttempts = 2;
       fx.WriteDoor();
       ToTheDialBack(h);
     },
     {kCall, kAccepted, "dial-back attempt 1 of 2: dialling 5551234",
      "dial-back attempt 1 of 2: no carrier within 40 seconds",
      "dial-back attempt 2 of 2: dialling 5551234",
      "dial-back attempt 2 of 2: no carrier within 40 seconds",
      "dial-back failed after 2 of 2 attempts"},
     "gave up dialling"},
    {"CarrierThatNeverDrops",
     [](HostFixture&, DoorHarness& h) {
       h.line.carrierIgnoresHangUp = true;
       ToTheDialBack(h);
     },
     {kCall, kAccepted, "dial-back attempt 1 of 3: the carrier stayed up through every hang-up",
      "the modem kept the carrier through DTR, +++ATH0 and the guarded escape: set it to hang up "
      "on DTR (AT&D2) and to report the real carrier (AT&C1), stored with AT&W",
      "dial-back failed after 1 of 3 attempts"},
     "gave up dialling"},
    // Nothing to hang up or to see a call on: said at the start, and the
    // dial-back gives up at once, without the advice for a modem.
    {"LineWithoutModemLines",
     [](HostFixture&, DoorHarness& h) {
       h.line.modemLines = false;
       ToTheDialBack(h);
       h.line.SetCallee("5551234", Answers());
     },
     {kCall,
      "COM1 has no modem lines (DTR and DCD): the door can neither hang up nor see a call back "
      "on it, so a dial-back there gives up at once",
      kAccepted,
      "dial-back given up: the line has no modem lines (DTR and DCD), so the door can neither "
      "hang up nor see the call back"},
     "gave up dialling"},
    {"ThreeWrongPasswords",
     [](HostFixture&, DoorHarness& h) {
       ToTheDialBack(h);
       h.line.SetCallee("5551234",
                        {true, 6, -1, {{"PW: ", "a\r"}, {"PW: ", "b\r"}, {"PW: ", "c\r"}}});
     },
     {kCall, kAccepted, "dial-back attempt 1 of 3: dialling 5551234",
      "dial-back attempt 1 of 3: connected", "three wrong passwords after the callback: hanging up",
      "carrier lost during the final hang-up"},
     "three wrong passwords"},
    {"CarrierLostInPhoneEntry",
     [](HostFixture&, DoorHarness& h) {
       h.line.When("continue? ", "y");
       h.line.HangUpWhen("(");
     },
     {kCall, "carrier lost during phone number entry"},
     "carrier lost"},
    {"TimeUsedUp",
     [](HostFixture& fx, DoorHarness&) {
       fx.host.bytes[HostConfig::kMinutesLeft] = 1;
       fx.WriteHost();
     },
     {kCall, "time used up during the opening question"},
     "time used up"},
    {"FileFailure",
     [](HostFixture& fx, DoorHarness& h) {
       fx.Remove("VERIFY.SL2");
       h.line.When("continue? ", "y");
       h.line.When("(", "4165551234\r");
     },
     {kCall,
      "failure 53 (file not found): VERIFY.SL2: No such file or directory during number "
      "screening"},
     "failure 53"},
    {"HostFileFailure",
     [](HostFixture& fx, DoorHarness&) { fx.Remove(fx.HostFile("USER.SL2")); },
     {"failure 53 (file not found): {host}USER.SL2: No such file or directory during start-up"},
     "failure 53"},
    {"MailUtilityNotFound",
     [](HostFixture& fx, DoorHarness& h) {
       fx.Remove(fx.root + "bin/SLMAIL");
       Refused(h, "4169111234", false);
     },
     {kCall, "number 416-911-1234 refused: exchange 911",
      "refused-number mail to \"SYSOP\" not sent: SLMAIL not found on PATH or not executable"},
     "refused"},
    {"MailExitStatus",
     [](HostFixture& fx, DoorHarness& h) {
       Slmail(fx, "exit 3");
       Refused(h, "4169111234", false);
     },
     {kCall, "number 416-911-1234 refused: exchange 911",
      "refused-number mail to \"SYSOP\": SLMAIL exit status 3"},
     "refused"},
    {"MailKilledBySignal",
     [](HostFixture& fx, DoorHarness& h) {
       Slmail(fx, "kill -TERM $$");
       Refused(h, "4169111234", false);
     },
     {kCall, "number 416-911-1234 refused: exchange 911",
      "refused-number mail to \"SYSOP\": SLMAIL ended by signal 15 (Terminated)"},
     "refused"},
    {"AnsweredNo",
     [](HostFixture&, DoorHarness& h) { h.line.When("continue? ", "n"); },
     {kCall},
     "answered no"},
};

class SysopLog : public ::testing::TestWithParam<Scenario> {};

std::string Replace(std::string text, const std::string& what, const std::string& by) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
  return text;
}

TEST_P(SysopLog, EveryEventOnceAndNeverThePassword) {
  const Scenario& sc = GetParam();
  HostFixture fx;
  DoorHarness h;
  sc.setup(fx, h);
  RecordingSink sink;
  SetLogSink(&sink);
  EXPECT_EQ(h.Run(fx), 0);
  SetLogSink(nullptr);
  std::vector<std::string> expected;
  for (const std::string& line : sc.lines) expected.push_back(Replace(line, "{host}", fx.hostDir));
  // The call's length on the clock it ran on, in whole seconds.
  expected.push_back("call ended: " + sc.ending + ", " +
                     std::to_string(std::lround(h.clock.Monotonic())) + " seconds");
  EXPECT_EQ(sink.lines, expected);
  // A failure that ended the door is the one error; syslog files it so.
  for (size_t i = 0; i < sink.lines.size(); ++i)
    EXPECT_EQ(sink.levels[i] == LogLevel::kError, sink.lines[i].starts_with("failure "))
        << sink.lines[i];
  for (const std::string& line : sink.lines) {
    for (const char* form : {"Zq7pass", "ZQ7PASS", "zq7pass"})
      EXPECT_EQ(line.find(form), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, SysopLog, ::testing::ValuesIn(kScenarios),
                         [](const auto& p) { return test::Identifier(p.param.name); });

TEST(SysopLogText, HostTextsAreQuotedPrintable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"JOHN DOE", "\"JOHN DOE\""},
      {"Jos\x82", "\"Jos\xC3\xA9\""},  // CP437 e-acute
      {"EVIL\r\nverified 555", "\"EVIL??verified 555\""},
      {"", "\"\""},
      {"A\" refused \\", "\"A\\\" refused \\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(events::Quoted(c.in), c.out);
}

}  // namespace
}  // namespace vl
