// Whole local sessions of the real vouchln in tmux, checked by the files
// they leave.
#include <gtest/gtest.h>

#include <cstdlib>

#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "tests/support/host_fixture.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class LocalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
  }
  std::unique_ptr<Tmux> Start() {
    return std::make_unique<Tmux>(Quote(test::Door()) + " " + Quote(fx.hostDir), fx.doorDir);
  }
  // Answers the opening question and types a number.
  void EnterNumber(Tmux& t, const std::string& digits) {
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys(digits);
    t.Keys("Enter", false);
  }
  HostFixture fx;
};

TEST_F(LocalSession, LongDistanceLeadsBackToTheQuestion) {
  auto t = Start();
  EnterNumber(*t, "9055551234");
  ASSERT_TRUE(t->WaitFor("LONG screen")) << t->Text();
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]"));
  t->Keys(" ");
  // FIRST again, below what is already there.
  ASSERT_TRUE(t->WaitFor("(905) 555-1234"));
  EnterNumber(*t, "4165551234");
  ASSERT_TRUE(t->WaitFor("PASS screen")) << t->Text();
}

TEST_F(LocalSession, DuplicateAndRefusedNumbers) {
  fx.Write("VERIFY.SL2", "5551234\r\n  ^-----Someone, \"quoted\"\r\n");
  fx.Write("BADNUM.SL2", "666????\r\n");
  auto t = Start();
  EnterNumber(*t, "4165551234");
  ASSERT_TRUE(t->WaitFor("DUPE screen")) << t->Text();
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]"));
  t->Keys(" ");
  EnterNumber(*t, "4166661234");
  ASSERT_TRUE(t->WaitFor("BADNUM screen")) << t->Text();
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]"));
  EXPECT_EQ(fx.MailRuns(), 1);
  EXPECT_NE(fx.MailText(1).find("\\rdJOHN DOE\\no has entered an INVALID NUMBER!\r\n"),
            std::string::npos);
  EXPECT_NE(fx.MailText(1).find("\\lcPhone:   \\no666-1234\r\n"), std::string::npos);
  t->Keys(" ");
  EXPECT_EQ(t->WaitExit(), 0);
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

TEST_F(LocalSession, FromTheQuestionToTheSummaryAndTheMail) {
  fx.door.generateSysopMail = 1;
  fx.WriteDoor();
  std::string configBefore = fx.Read(fx.HostFile("CONFIG.SL2"));
  auto t = Start();
  EnterNumber(*t, "4165551234");
  ASSERT_TRUE(t->WaitFor("PW:")) << t->Text();
  t->Keys("Secret");
  t->Keys("Enter", false);
  ASSERT_TRUE(t->WaitFor("verification:"));
  t->Keys("SECRET");
  t->Keys("Enter", false);
  ASSERT_TRUE(t->WaitFor("Are you SURE you want to go on?")) << t->Text();
  t->Keys("Enter", false);
  ASSERT_TRUE(t->WaitFor("WELCOME screen", 8)) << t->Text();
  ASSERT_TRUE(t->WaitFor("PW:"));
  t->Keys("sEcReT");
  t->Keys("Enter", false);
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]")) << t->Text();
  std::string summary = t->Text();
  EXPECT_NE(summary.find("                          Time ----------- 60 minutes"),
            std::string::npos);
  EXPECT_NE(summary.find("                          Security ------- 10/5"), std::string::npos);
  EXPECT_NE(summary.find("                          UL/DL Ratio ---- 1:3"), std::string::npos);
  // The password never shows, only its masks.
  EXPECT_EQ(summary.find("ecre"), std::string::npos);
  EXPECT_EQ(summary.find("ECRE"), std::string::npos);
  t->Keys(" ");
  ASSERT_EQ(t->WaitExit(), 0);

  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
  std::string config = fx.Read(fx.HostFile("CONFIG.SL2"));
  ASSERT_EQ(config.size(), 1250u);
  for (size_t i = 0; i < config.size(); ++i) {
    if (i == HostConfig::kSessionTimeLimit || i == HostConfig::kSessionTimeLimit + 1) continue;
    ASSERT_EQ(config[i], configBefore[i]) << "byte " << i;
  }
  EXPECT_EQ(config[HostConfig::kSessionTimeLimit], 60);
  UserRecord u;
  ASSERT_TRUE(ReadUserRecord(fx.HostFile("USER.SL2"), 2, u));
  AccountProfile p = u.Profile();
  EXPECT_EQ(p.accessLevel, 10);
  EXPECT_EQ(p.accessLevel2, 5);
  EXPECT_EQ(p.timeLimit, 60);
  EXPECT_EQ(p.ulDlRatio, 3);
  ASSERT_EQ(fx.MailRuns(), 1);
  std::vector<std::string> args = {"S",        "MAIL",         "-t",      "SYSOP",    "-s",
                                   "CallBack", "Verification", "-f",      "JOHN DOE", "-x",
                                   "TEMP.TXT", "-p",           fx.hostDir};
  EXPECT_EQ(fx.MailArgs(1), args);
  EXPECT_NE(fx.MailText(1).find("\\rdJOHN DOE\\no successfully completed CallBack Verification!"),
            std::string::npos);
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
  // Nothing of the password in any file the session touched.
  for (const std::string& f :
       {fx.Read("VERIFY.SL2"), config, fx.Read(fx.HostFile("USER.SL2")), fx.MailText(1)}) {
    EXPECT_EQ(f.find("ecre"), std::string::npos);
    EXPECT_EQ(f.find("ECRE"), std::string::npos);
  }
}

}  // namespace
}  // namespace vl
