// The whole door on the simulated line: the caller from FIRST to the
// hang-up, the person called back from WELCOME to the summary, the mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

class RemoteCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MailingBoard(fx, "  ATDT");
    users = fx.Read(fx.HostFile("USER.SL2"));
    config = fx.Read(fx.HostFile("CONFIG.SL2"));
    ToTheDialBack(h.line);
  }
  static void ToTheDialBack(test::SimLine& line) {
    line.When("continue? ", "y");
    line.When("(", "4165551234\r");
    line.When("PW: ", "Secret\r");
    line.When("verification: ", "Secret\r");
    line.When("go on? ", "y");
  }

  HostFixture fx;
  DoorHarness h;
  std::string users, config;
};

TEST_F(RemoteCallback, FromTheOpeningQuestionToTheMail) {
  h.line.SetCallee("5551234", {true, 6, -1, {{"PW: ", "SECRET\r"}, {"[SPACE]", " "}}});
  EXPECT_EQ(h.Run(fx), 0);

  // USER.SL2: only the caller's record, only the upgraded fields.
  const size_t at = 256 + 140;
  std::string expectedUsers = users;
  expectedUsers.replace(at, 256,
                        test::UpgradedRecord(users.substr(at, 256), fx.host, fx.door, {95, 1, 15}));
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), expectedUsers);
  // CONFIG.SL2: only SessionTimeLimit, now the profile's 60 minutes.
  std::string expectedConfig = config;
  test::PutLe16(expectedConfig, 695, 60);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), expectedConfig);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");

  ASSERT_EQ(fx.MailRuns(), 1);
  EXPECT_EQ(fx.MailText(1), test::kJohnDoeVerifiedMail);
  std::vector<std::string> args = fx.MailArgs(1);
  std::string joined;
  for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
  EXPECT_EQ(joined,
            "S MAIL -t SYSOP -s CallBack Verification -f JOHN DOE -x TEMP.TXT -p " + fx.hostDir);
  EXPECT_NE(std::find(args.begin(), args.end(), "JOHN DOE"), args.end());
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));

  // The line: hang-up, dial, connect, flush, each command one text between
  // its two send-mode changes, the watch mode back to 1 after each.
  const std::vector<std::string>& log = h.line.log;
  auto first = std::find(log.begin(), log.end(), "dtr 0");
  ASSERT_NE(first, log.end());
  size_t i = static_cast<size_t>(first - log.begin());
  const std::vector<std::string> expected = {
      "dtr 0",
      "line dropped (dtr)",
      "dtr 1",
      "watch 0",
      "send +++ATH0\\r\\n",
      "hangup command",
      "watch 1",
      "watch 0",
      "send ATDT 5551234\\r\\n",
      "dial 5551234",
      "watch 1",
      "connect",
      "flush",
      "close",
  };
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(i), log.end()), expected);
  const std::vector<double>& t = h.line.logTimes;
  EXPECT_NEAR(t[i + 2] - t[i], 3, 0.5);       // DTR down for three seconds
  EXPECT_NEAR(t[i + 8] - t[i + 6], 4, 0.01);  // four seconds after ATH0, the dial
  EXPECT_NEAR(t[i + 11] - t[i + 9], 6, 0.06);
  EXPECT_NEAR(t[i + 12] - t[i + 11], 2, 0.5);
  EXPECT_NE(std::find(h.line.sends.begin(), h.line.sends.end(), "+++ATH0\r\n"), h.line.sends.end());
  EXPECT_NE(std::find(h.line.sends.begin(), h.line.sends.end(), "ATDT 5551234\r\n"),
            h.line.sends.end());

  // The caller saw up to "Disconnecting..."; the person called back from
  // WELCOME on, the modem's CONNECT text taken for no password.
  const std::string& caller = h.line.caller().raw;
  EXPECT_EQ(caller.find("WELCOME"), std::string::npos);
  EXPECT_NE(caller.find("\f\r\n\x1b[1;32mDisconnecting..."), std::string::npos);
  ASSERT_NE(h.line.callee(), nullptr);
  const std::string& callee = h.line.callee()->raw;
  EXPECT_EQ(callee.rfind("\x1b[1;33mWELCOME screen\x1b[0m\r\n \r\n\x1b[1;37m", 0), 0u);
  EXPECT_EQ(callee.find("DID NOT MATCH"), std::string::npos);
  EXPECT_NE(callee.find("UL/DL Ratio ---- \x1b[1;35m1:3\r\n"), std::string::npos);
}

TEST_F(RemoteCallback, NoAnswerEndsTheDoorAndWritesNothing) {
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_EQ(h.line.dials, 3);
  EXPECT_EQ(h.line.log.back(), "close");
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), config);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "");
  EXPECT_EQ(fx.MailRuns(), 0);
}

TEST_F(RemoteCallback, ThreeWrongPasswordsHangUpAndWriteNothing) {
  h.line.SetCallee("5551234", {true, 6, -1, {{"PW: ", "x\r"}, {"PW: ", "y\r"}, {"PW: ", "z\r"}}});
  EXPECT_EQ(h.Run(fx), 0);
  const std::string& callee = h.line.callee()->raw;
  EXPECT_EQ(test::Count(callee, "PASSWORDS DID NOT MATCH!!"), 3u);
  // The final hang-up: DTR drops, the modem hangs up, the watch ends the door.
  auto connect = std::find(h.line.log.begin(), h.line.log.end(), "connect");
  ASSERT_NE(connect, h.line.log.end());
  EXPECT_EQ(std::vector<std::string>(connect, h.line.log.end()),
            (std::vector<std::string>{"connect", "flush", "dtr 0", "line dropped (dtr)", "close"}));
  EXPECT_NE(h.console.transcript().find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos);
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), config);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "");
  EXPECT_EQ(fx.MailRuns(), 0);
}

// A line without DTR and DCD (a pseudo-terminal): nothing is hung up or
// dialled, the door ends after the pause as a dial-back given up, and the
// caller got the very bytes a modem line gives up to the hang-up.
TEST_F(RemoteCallback, ALineWithoutModemLinesGivesUpAtOnce) {
  HostFixture modemFx;
  test::MailingBoard(modemFx, "  ATDT");
  DoorHarness modem;
  ToTheDialBack(modem.line);
  ASSERT_EQ(modem.Run(modemFx), 0);
  ASSERT_EQ(modem.line.dials, 3);

  h.line.modemLines = false;
  h.line.SetCallee("5551234", {true, 6, -1, {{"PW: ", "SECRET\r"}, {"[SPACE]", " "}}});
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_EQ(h.line.caller().raw, modem.line.caller().raw);
  const std::string& raw = h.line.caller().raw;
  EXPECT_TRUE(raw.ends_with("\f\r\n\x1b[1;32mDisconnecting...")) << raw;
  EXPECT_EQ(h.line.dials, 0);
  EXPECT_EQ(h.line.callee(), nullptr);
  for (const std::string& entry : h.line.log) {
    EXPECT_NE(entry.rfind("dtr", 0), 0u) << entry;
    EXPECT_EQ(entry.find("+++"), std::string::npos) << entry;
  }
  EXPECT_EQ(h.line.log.back(), "close");
  // The pause before the hang-up, and no more.
  ASSERT_FALSE(h.line.sendTimes.empty());
  const double after = h.clock.Monotonic() - h.line.sendTimes.back();
  EXPECT_GE(after, 2.5);
  EXPECT_LE(after, 3.5);
  EXPECT_EQ(h.console.transcript().find("Attempt #"), std::string::npos);
  EXPECT_EQ(h.session.call().diagnostic,
            "dial-back given up: the line has no modem lines (DTR and DCD), so the door can "
            "neither hang up nor see the call back");
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), config);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "");
  EXPECT_EQ(fx.MailRuns(), 0);
}

TEST(LocalCallback, NoPortAndATwoSecondPauseBeforeWelcome) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  DoorHarness h;
  h.console.When("continue? ", "y");
  h.console.When("(", "4165551234\r");
  h.console.When("PW: ", "pw\r");
  h.console.When("verification: ", "PW\r");
  h.console.When("go on? ", "\r");
  h.console.When("Disconnecting...", "");
  h.console.When("PW: ", "Pw\r");
  h.console.When("[SPACE]", " ");
  EXPECT_EQ(h.Run(fx), 0);
  EXPECT_EQ(h.console.pendingExpectations(), 0u);
  EXPECT_FALSE(h.line.everOpened);
  EXPECT_TRUE(h.line.log.empty());
  EXPECT_TRUE(h.line.sent.empty());
  const std::string& shown = h.console.transcript();
  size_t disconnecting = shown.find("Disconnecting...");
  size_t welcome = shown.find("WELCOME screen");
  ASSERT_NE(disconnecting, std::string::npos);
  ASSERT_NE(welcome, std::string::npos);
  // Nothing but the status line between them: two seconds, two redraws.
  std::string between = shown.substr(disconnecting + 16, welcome - disconnecting - 16);
  EXPECT_EQ(test::Count(between, "User: JOHN DOE"), 2u) << between;
  EXPECT_EQ(between.find("Attempt"), std::string::npos);
  EXPECT_NEAR(h.clock.Monotonic(), 2.0, 0.3);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
}

}  // namespace
}  // namespace vl
