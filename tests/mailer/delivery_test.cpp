// SLMAIL's mails through a real mail path: msmtp as sendmail, handing them
// to an SMTP server on 127.0.0.1 that files what it receives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mailer/slmail.h"
#include "tests/support/eventually.h"
#include "tests/support/mail_path.h"
#include "tests/support/stage_harness.h"
#include "tests/support/temp_dir.h"

namespace vl::mail {
namespace {

using test::MailPath;
using test::ReceivedMail;

const std::string kSysop = "sysop@example.org";

// The door's command line for a mail from `from` to `to`.
std::vector<std::string> DoorArgs(const std::string& to = "SYSOP",
                                  const std::string& from = "JOHN DOE",
                                  const std::string& subject = "CallBack Verification") {
  std::vector<std::string> args = {"S", "MAIL", "-t", to, "-s"};
  // The door splits the subject as DOS did; a test's own one goes whole.
  if (subject == "CallBack Verification")
    args.insert(args.end(), {"CallBack", "Verification"});
  else
    args.push_back(subject);
  args.insert(args.end(), {"-f", from, "-x", "TEMP.TXT", "-p", "/srv/bbs/"});
  return args;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = MailPath::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    path = std::make_unique<MailPath>();
    settings.to = {{"sysop", kSysop}};
    settings.sendmail = path->sendmail();
    settings.file = "/etc/vouchline.conf";
  }
  // Writes TEMP.TXT in the door directory and runs SLMAIL on it.
  SendResult Send(const std::string& text, const std::vector<std::string>& args = DoorArgs()) {
    door.Write("TEMP.TXT", text);
    return Slmail(args, settings);
  }
  // The next mail the server files, which must be the only new one.
  ReceivedMail Next() {
    ++expected_;
    EXPECT_TRUE(path->WaitForCount(expected_));
    EXPECT_EQ(path->Count(), expected_);
    return path->Mail(expected_);
  }

  test::TempDir door{true};
  std::unique_ptr<MailPath> path;
  MailSettings settings;
  int expected_ = 0;
};

const std::string kVerifiedBody =
    "\n"
    "JOHN DOE successfully completed CallBack Verification!\n"
    "\n"
    "Phone:   555-1234\n"
    "Time:    60 minutes.\n"
    "Access:  10/5\n"
    "Ratio:   1:3\n"
    "\n"
    "\n"
    "Forwarded via Vouchline v0.09 By Tessavar\n";

const std::string kRefusedBody =
    "\n"
    "JOHN DOE has entered an INVALID NUMBER!\n"
    "\n"
    "Phone:   666-1234\n"
    "Time:    13:05:09\n"
    "Date:    12-15-1994\n"
    "\n"
    "\n"
    "Forwarded via Vouchline v0.09 By Tessavar\n";

TEST_F(Delivery, TheDoorsMailsReachTheSysopAsTheyRead) {
  const struct {
    const char* what;
    std::string text;
    std::string body;
  } cases[] = {
      {"a verification", test::kJohnDoeVerifiedMail, kVerifiedBody},
      {"a refused number",
       test::RefusedNumberMail("JOHN DOE", "666-1234", "13:05:09", "12-15-1994"), kRefusedBody},
      // A line of a lone dot would end the mail without -i.
      {"CP437 letters and a lone dot", "\r\nAndr\x82 \x9c\r\n.\r\nend\r\n",
       "\nAndr\xc3\xa9 \xc2\xa3\n.\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendResult r = Send(c.text);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_EQ(r.error, "");
    ReceivedMail m = Next();
    EXPECT_EQ(m.rcptTo, std::vector<std::string>{kSysop});
    EXPECT_EQ(m.Field("To"), std::vector<std::string>{kSysop});
    // msmtp's own address for the sender, with the caller's name.
    EXPECT_EQ(m.Field("From"), std::vector<std::string>{"JOHN DOE <bbs@bbs.example>"});
    EXPECT_EQ(m.Field("Subject"), std::vector<std::string>{"CallBack Verification"});
    EXPECT_EQ(m.Field("Content-Type"), std::vector<std::string>{"text/plain; charset=\"UTF-8\""});
    EXPECT_EQ(m.Field("Auto-Submitted"), std::vector<std::string>{"auto-generated"});
    EXPECT_EQ(m.body, c.body);
    EXPECT_EQ(m.defects, "");
  }
}

// sendmail as every Linux mail system offers it, the caller's name as the
// sender's full name, no recipient on its command line.
TEST_F(Delivery, SendmailGetsTheRecipientsFromTheMailAndTheNameAsFullName) {
  const std::string logged = path->Dir() + "/args";
  settings.sendmail = path->Dir() + "/logging-sendmail";
  std::ofstream(settings.sendmail) << "#!/bin/sh\nprintf '<%s>' \"$@\" > '" << logged << "'\nexec '"
                                   << path->sendmail() << "' \"$@\"\n";
  chmod(settings.sendmail.c_str(), 0755);
  SendResult r = Send(test::kJohnDoeVerifiedMail, DoorArgs("SYSOP", "Robin Vance"));
  ASSERT_EQ(r.exitCode, 0) << r.error;
  ReceivedMail m = Next();
  EXPECT_EQ(m.Field("From"), std::vector<std::string>{"Robin Vance <bbs@bbs.example>"});
  std::ifstream in(logged);
  std::string args((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(args, "<-t><-i><-F><Robin Vance>");
}

TEST_F(Delivery, TheRecipientByTheDoorsNameOrForEveryName) {
  const struct {
    const char* what;
    std::string to;
    std::map<std::string, std::string> map;
    std::string rcpt;
  } cases[] = {
      {"by name", "SYSOP", {{"sysop", "a@example.org"}}, "a@example.org"},
      {"any case", "SySoP", {{"sysop", "a@example.org"}}, "a@example.org"},
      {"blanks folded", "  CO   SYSOP ", {{"co sysop", "b@example.org"}}, "b@example.org"},
      {"for every name", "SYSOP", {{"", "c@example.org"}}, "c@example.org"},
      {"the name before every name",
       "SYSOP",
       {{"sysop", "a@example.org"}, {"", "c@example.org"}},
       "a@example.org"},
      {"another name, every name",
       "ROOT",
       {{"sysop", "a@example.org"}, {"", "c@example.org"}},
       "c@example.org"},
      {"a blank recipient", "", {{"", "c@example.org"}}, "c@example.org"},
      {"CP437 in the name", "ZO\x89", {{"zo\xc3\xab", "d@example.org"}}, "d@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.to = c.map;
    SendResult r = Send(test::kJohnDoeVerifiedMail, DoorArgs(c.to));
    ASSERT_EQ(r.exitCode, 0) << r.error;
    ReceivedMail m = Next();
    EXPECT_EQ(m.rcptTo, std::vector<std::string>{c.rcpt});
    EXPECT_EQ(m.Field("To"), std::vector<std::string>{c.rcpt});
  }
}

// A newline in a value from the command line would start a header of its
// own (a Bcc that sends the mail elsewhere, a blank line that forges the
// body); a name that looks like an address stays a name.
// In the order of their names.
const std::vector<std::string> kFieldNames = {"Auto-Submitted",
                                              "Content-Transfer-Encoding",
                                              "Content-Type",
                                              "Date",
                                              "From",
                                              "MIME-Version",
                                              "Message-ID",
                                              "Subject",
                                              "To"};

TEST_F(Delivery, NoValueFromTheCommandLineMakesAHeaderOrARecipient) {
  settings.to = {{"sysop", kSysop}, {"", kSysop}};
  const std::string victim = "victim@example.net";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string from;     // the From field as read
    std::string subject;  // the Subject field as read
  } cases[] = {
      {"CR LF Bcc in the name", DoorArgs("SYSOP", "EVIL\r\nBcc: " + victim),
       "\"EVIL Bcc: victim@example.net\" <bbs@bbs.example>", "CallBack Verification"},
      {"LF To in the name", DoorArgs("SYSOP", "EVIL\nTo: " + victim),
       "\"EVIL To: victim@example.net\" <bbs@bbs.example>", "CallBack Verification"},
      {"a blank line in the subject", DoorArgs("SYSOP", "JOHN DOE", "Hi\r\n\r\nforged body"),
       "JOHN DOE <bbs@bbs.example>", "Hi forged body"},
      {"Bcc in the subject", DoorArgs("SYSOP", "JOHN DOE", "Hi\nBcc: " + victim),
       "JOHN DOE <bbs@bbs.example>", "Hi Bcc: victim@example.net"},
      {"an address in the name", DoorArgs("SYSOP", "Bob <" + victim + ">"),
       "\"Bob <victim@example.net>\" <bbs@bbs.example>", "CallBack Verification"},
      {"a list in the name", DoorArgs("SYSOP", "Bob, " + victim),
       "\"Bob, victim@example.net\" <bbs@bbs.example>", "CallBack Verification"},
      {"a quote and a backslash in the name", DoorArgs("SYSOP", "a\" <" + victim + "> \\"),
       "\"a\\\" <victim@example.net> \\\\\" <bbs@bbs.example>", "CallBack Verification"},
      {"Bcc in the recipient's name", DoorArgs("SYSOP\r\nBcc: " + victim),
       "JOHN DOE <bbs@bbs.example>", "CallBack Verification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendResult r = Send(test::kJohnDoeVerifiedMail, c.args);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    ReceivedMail m = Next();
    EXPECT_EQ(m.rcptTo, std::vector<std::string>{kSysop});
    EXPECT_EQ(m.Field("To"), std::vector<std::string>{kSysop});
    EXPECT_EQ(m.Field("From"), std::vector<std::string>{c.from});
    EXPECT_EQ(m.Field("Subject"), std::vector<std::string>{c.subject});
    EXPECT_TRUE(m.Field("Bcc").empty());
    EXPECT_EQ(m.body, kVerifiedBody);
    EXPECT_EQ(m.defects, "");
    // The fields SLMAIL writes and msmtp adds, each once.
    std::vector<std::string> names;
    for (const auto& field : m.fields) names.push_back(field.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kFieldNames);
  }
}

// What fails says so on one line and sends nothing.
TEST_F(Delivery, FailuresExitNonZeroWithTheirReason) {
  MailPath refusing({kSysop});
  const struct {
    const char* what;
    std::function<void(MailSettings&, test::TempDir&)> setUp;
    std::vector<std::string> args;
    int code;
    std::string said;  // found in the error line
  } cases[] = {
      {"sendmail missing",
       [](MailSettings& s, test::TempDir&) { s.sendmail = "/nonexistent/sendmail"; }, DoorArgs(),
       EX_UNAVAILABLE,
       "sendmail /nonexistent/sendmail is missing or cannot be run (set \"sendmail = PATH\")"},
      {"the server refuses the recipient",
       [&](MailSettings& s, test::TempDir&) { s.sendmail = refusing.sendmail(); }, DoorArgs(),
       EX_DATAERR,
       "failed with exit status 65: msmtp: recipient address sysop@example.org not "
       "accepted by the server; msmtp: server message: 550 5.1.1"},
      {"nothing listens",
       [&](MailSettings& s, test::TempDir&) {
         s.sendmail = path->SendmailTo(test::FreePort(), "closed");
       },
       DoorArgs(), EX_TEMPFAIL, "failed with exit status 75: msmtp: cannot connect to 127.0.0.1"},
      {"no address for the name",
       [](MailSettings& s, test::TempDir&) {
         s.to = {{"root", kSysop}};
       },
       DoorArgs(), EX_CONFIG,
       "no address for \"SYSOP\": set \"mail to SYSOP = ADDRESS\" (or \"mail to = ADDRESS\" for "
       "every name) in /etc/vouchline.conf"},
      {"no mail text", [](MailSettings&, test::TempDir& d) { unlink((d / "TEMP.TXT").c_str()); },
       DoorArgs(), EX_NOINPUT, "cannot read the mail text: failure 53 (file not found): TEMP.TXT"},
      // Opened without waiting, so no writer is needed to get past it.
      {"a FIFO for the mail text",
       [](MailSettings&, test::TempDir& d) {
         unlink((d / "TEMP.TXT").c_str());
         mkfifo((d / "TEMP.TXT").c_str(), 0600);
       },
       DoorArgs(), EX_NOINPUT, "cannot read the mail text: failure 75"},
      {"a bad command line",
       [](MailSettings&, test::TempDir&) {},
       {"S", "MAIL", "-x", "TEMP.TXT"},
       EX_USAGE,
       "no -t on the command line (SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailSettings saved = settings;
    door.Write("TEMP.TXT", test::kJohnDoeVerifiedMail);
    c.setUp(settings, door);
    SendResult r = Slmail(c.args, settings);
    settings = saved;
    unlink((door / "TEMP.TXT").c_str());
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
  EXPECT_EQ(path->Count(), 0);
  EXPECT_EQ(refusing.Count(), 0);
}

// A server that takes the connection and never answers holds msmtp; the
// limit (on a clock that moves ten seconds a slice) ends it and says so.
TEST_F(Delivery, ASendmailThatNeverEndsIsEndedAtItsLimit) {
  int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string msmtp = path->SendmailTo(ntohs(a.sin_port), "silent");
  const std::string pidFile = path->Dir() + "/silent.pid";
  settings.sendmail = path->Dir() + "/pid-sendmail";
  std::ofstream(settings.sendmail)
      << "#!/bin/sh\necho $$ > '" << pidFile << "'\nexec '" << msmtp << "' \"$@\"\n";
  chmod(settings.sendmail.c_str(), 0755);
  door.Write("TEMP.TXT", test::kJohnDoeVerifiedMail);

  double t = 0;
  SendLimits limits;
  limits.now = [&] { return t; };
  limits.tick = [&] { t += 10; };
  SendResult r = Slmail(DoorArgs(), settings, limits);
  close(silent);
  EXPECT_EQ(r.exitCode, EX_TEMPFAIL);
  EXPECT_NE(r.error.find("still ran after 120 seconds and was ended; the mail may not have gone"),
            std::string::npos)
      << r.error;
  EXPECT_GE(t, 120);
  EXPECT_LT(t, 150);
  std::ifstream in(pidFile);
  int pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_TRUE(test::Eventually([&] { return test::ProcessEnded(pid); }));
}

}  // namespace
}  // namespace vl::mail
