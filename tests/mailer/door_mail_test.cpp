// The real door, in tmux, with the real SLMAIL on PATH: its two mails reach
// the sysop's mailbox through msmtp and a real SMTP server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/host/host_config.h"
#include "tests/support/host_fixture.h"
#include "tests/support/mail_path.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::MailPath;
using test::Quote;
using test::Tmux;

class DoorMail : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (std::string missing = MailPath::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    path = std::make_unique<MailPath>();
    fx = std::make_unique<HostFixture>();
    fx->host.bytes[HostConfig::kComPort] = 0;
    fx->WriteHost();
    // The real one in the stand-in's place on the door's PATH.
    const std::string slmail = fx->root + "bin/SLMAIL";
    std::filesystem::remove(slmail);
    std::filesystem::create_symlink(test::Binary("SLMAIL"), slmail);
    conf = fx->root + "vouchline.conf";
    fx->Write(conf, "mail to SYSOP = sysop@example.org\nsendmail = " + path->sendmail() + "\n");
  }
  std::unique_ptr<Tmux> Start() {
    return std::make_unique<Tmux>(
        "env VOUCHLINE_CONF=" + Quote(conf) + " " + Quote(test::Door()) + " " + Quote(fx->hostDir),
        fx->doorDir);
  }
  void EnterNumber(Tmux& t, const std::string& digits) {
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys(digits);
    t.Keys("Enter", false);
  }
  void ExpectTheSysopsMail(const std::string& body) {
    ASSERT_TRUE(path->WaitForCount(1));
    EXPECT_EQ(path->Count(), 1);
    test::ReceivedMail m = path->Mail(1);
    EXPECT_EQ(m.rcptTo, std::vector<std::string>{"sysop@example.org"});
    EXPECT_EQ(m.Field("To"), std::vector<std::string>{"sysop@example.org"});
    EXPECT_EQ(m.Field("From"), std::vector<std::string>{"JOHN DOE <bbs@bbs.example>"});
    EXPECT_EQ(m.Field("Subject"), std::vector<std::string>{"CallBack Verification"});
    EXPECT_EQ(m.body, body);
    EXPECT_EQ(m.defects, "");
    EXPECT_FALSE(fx->Exists("TEMP.TXT"));
  }

  std::unique_ptr<MailPath> path;
  std::unique_ptr<HostFixture> fx;
  std::string conf;
};

TEST_F(DoorMail, ARefusedNumberReachesTheSysop) {
  fx->Write("BADNUM.SL2", "666????\r\n");
  auto t = Start();
  EnterNumber(*t, "4166661234");
  ASSERT_TRUE(t->WaitFor("BADNUM screen")) << t->Text();
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]")) << t->Text();
  t->Keys(" ");
  ASSERT_EQ(t->WaitExit(), 0) << t->Text();
  // SLMAIL says nothing when the mail is sent.
  EXPECT_EQ(t->Text().find("SLMAIL"), std::string::npos) << t->Text();
  ASSERT_TRUE(path->WaitForCount(1));
  const std::string body = path->Mail(1).body;
  // The time and date are the door's; the rest is as the sysop reads it.
  const std::string head =
      "\n"
      "JOHN DOE has entered an INVALID NUMBER!\n"
      "\n"
      "Phone:   666-1234\n"
      "Time:    ";
  ASSERT_EQ(body.rfind(head, 0), 0u) << body;
  const std::string rest = body.substr(head.size());
  ASSERT_EQ(rest.size(), std::string("hh:mm:ss\nDate:    mm-dd-yyyy\n\n\n").size() +
                             std::string("Forwarded via Vouchline v0.09 By Tessavar\n").size())
      << rest;
  EXPECT_EQ(rest.substr(8, 10), "\nDate:    ") << rest;
  EXPECT_EQ(rest.substr(28), "\n\n\nForwarded via Vouchline v0.09 By Tessavar\n") << rest;
  ExpectTheSysopsMail(body);
}

TEST_F(DoorMail, AVerificationReachesTheSysop) {
  fx->door.generateSysopMail = 1;
  fx->WriteDoor();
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
  t->Keys("secret");
  t->Keys("Enter", false);
  ASSERT_TRUE(t->WaitFor("Please press [SPACE]")) << t->Text();
  t->Keys(" ");
  ASSERT_EQ(t->WaitExit(), 0) << t->Text();
  ExpectTheSysopsMail(
      "\n"
      "JOHN DOE successfully completed CallBack Verification!\n"
      "\n"
      "Phone:   555-1234\n"
      "Time:    60 minutes.\n"
      "Access:  10/5\n"
      "Ratio:   1:3\n"
      "\n"
      "\n"
      "Forwarded via Vouchline v0.09 By Tessavar\n");
  // Nothing of the password in the mail.
  EXPECT_EQ(path->Mail(1).raw.find("ecre"), std::string::npos);
  EXPECT_EQ(path->Mail(1).raw.find("ECRE"), std::string::npos);
}

}  // namespace
}  // namespace vl
