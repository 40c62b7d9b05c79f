// The SLMAIL program as the door runs it: its settings from the file
// VOUCHLINE_CONF names, the mail through msmtp to a real SMTP server, and
// on any failure a non-zero exit with one line on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/runner.h"
#include "tests/support/binaries.h"
#include "tests/support/mail_path.h"
#include "tests/support/stage_harness.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::MailPath;

const std::vector<std::string> kDoorArgs = {
    "S",  "MAIL",     "-t", "SYSOP",    "-s", "CallBack", "Verification",
    "-f", "JOHN DOE", "-x", "TEMP.TXT", "-p", "/srv/bbs/"};

class SlmailProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = MailPath::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    path = std::make_unique<MailPath>();
    const char* old = getenv("VOUCHLINE_CONF");
    hadConf_ = old != nullptr;
    if (old) oldConf_ = old;
    setenv("VOUCHLINE_CONF", (door / "vouchline.conf").c_str(), 1);
    door.Write("TEMP.TXT", test::kJohnDoeVerifiedMail);
  }
  void TearDown() override {
    if (hadConf_)
      setenv("VOUCHLINE_CONF", oldConf_.c_str(), 1);
    else
      unsetenv("VOUCHLINE_CONF");
  }
  void Conf(const std::string& text) { door.Write("vouchline.conf", text); }
  std::string Usual() const {
    return "# the sysop's mail\nmail to SYSOP = sysop@example.org\nsendmail = " + path->sendmail() +
           "\n";
  }
  // SLMAIL run in the door directory; what it printed, both streams.
  RunResult Run(const std::vector<std::string>& args = kDoorArgs, const RunHooks& hooks = {}) {
    std::vector<std::string> argv = {test::Binary("SLMAIL")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, hooks);
  }

  test::TempDir door{true};
  std::unique_ptr<MailPath> path;
  bool hadConf_ = false;
  std::string oldConf_;
};

TEST_F(SlmailProgram, TheDoorsMailGoesToTheAddressTheFileGives) {
  Conf(Usual());
  RunResult r = Run();
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  ASSERT_TRUE(path->WaitForCount(1));
  test::ReceivedMail m = path->Mail(1);
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"sysop@example.org"});
  EXPECT_EQ(m.Field("Subject"), std::vector<std::string>{"CallBack Verification"});
  EXPECT_EQ(m.Field("From"), std::vector<std::string>{"JOHN DOE <bbs@bbs.example>"});
  EXPECT_EQ(m.body.find("JOHN DOE successfully completed CallBack Verification!\n"), 1u) << m.body;
  // It reads TEMP.TXT and leaves it; the door removes it.
  EXPECT_EQ(door.Read("TEMP.TXT"), test::kJohnDoeVerifiedMail);
}

TEST_F(SlmailProgram, EachFailureIsOneLineAndANonZeroExit) {
  const struct {
    const char* what;
    std::string conf;
    std::vector<std::string> args;
    int status;
    std::string line;  // the whole of what it printed, but for <DIR>
  } cases[] = {
      {"no address", "sendmail = /usr/sbin/sendmail\n", kDoorArgs, EX_CONFIG,
       "SLMAIL: no address for \"SYSOP\": set \"mail to SYSOP = ADDRESS\" (or \"mail to = "
       "ADDRESS\" for every name) in <DIR>/vouchline.conf\n"},
      {"no address for an empty recipient",
       "mail to SYSOP = sysop@example.org\n",
       {"S", "MAIL", "-t", "", "-x", "TEMP.TXT"},
       EX_CONFIG,
       "SLMAIL: no address for the empty recipient: set \"mail to = ADDRESS\" in "
       "<DIR>/vouchline.conf\n"},
      {"a bad settings line", "mail to SYSOP = sysop@example.org\nmail from = x\n", kDoorArgs,
       EX_CONFIG,
       "SLMAIL: failure 5 (bad argument): <DIR>/vouchline.conf:2: unknown key \"mail from\"; "
       "correct the key or remove the line (vouchline.conf(5) lists the keys)\n"},
      {"sendmail missing", "mail to = sysop@example.org\nsendmail = <DIR>/no-sendmail\n", kDoorArgs,
       EX_UNAVAILABLE,
       "SLMAIL: sendmail <DIR>/no-sendmail is missing or cannot be run (set \"sendmail = "
       "PATH\")\n"},
      {"a bad command line",
       "mail to = sysop@example.org\n",
       {"S", "MAIL", "-t"},
       EX_USAGE,
       "SLMAIL: no -x on the command line (SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE)\n"},
      {"a control code in what it names",
       "mail to = sysop@example.org\n",
       {"S", "MAIL", "-t", "X", "-t", "Y\r\nZ", "-x", "TEMP.TXT"},
       EX_USAGE,
       "SLMAIL: -t is given twice (SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE)\n"},
      {"no mail text",
       "mail to = sysop@example.org\n",
       {"S", "MAIL", "-t", "SYSOP", "-x", "NONE.TXT"},
       EX_NOINPUT,
       "SLMAIL: cannot read the mail text: failure 53 (file not found): NONE.TXT: No such file "
       "or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dirIn = [&](std::string text) {
      for (size_t at; (at = text.find("<DIR>")) != std::string::npos;)
        text.replace(at, 5, door.path());
      return text;
    };
    Conf(dirIn(c.conf));
    RunResult r = Run(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, dirIn(c.line));
  }
  // A refused mail is one line too, with the server's word in it.
  MailPath refusing({"sysop@example.org"});
  Conf("mail to SYSOP = sysop@example.org\nsendmail = " + refusing.sendmail() + "\n");
  RunResult r = Run();
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(
      r.output.rfind("SLMAIL: sendmail " + refusing.sendmail() + " failed with exit status ", 0),
      0u)
      << r.output;
  EXPECT_NE(r.output.find("550 5.1.1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  EXPECT_EQ(path->Count() + refusing.Count(), 0);
}

// The door hands SLMAIL its mail lock; SLMAIL keeps it while it runs, but
// sendmail, which may leave a delivery behind, does not get it.
TEST_F(SlmailProgram, SendmailGetsNothingOfWhatTheDoorHandedOn) {
  int lock = open((door / "VOUCHLN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  const std::string seen = door / "seen";
  const std::string probe = door / "probe-sendmail";
  std::ofstream(probe) << "#!/bin/sh\nls /proc/$PPID/fd > '" << seen << ".slmail'\n"
                       << "ls /proc/$$/fd > '" << seen << ".sendmail'\nexec '" << path->sendmail()
                       << "' \"$@\"\n";
  chmod(probe.c_str(), 0755);
  Conf("mail to SYSOP = sysop@example.org\nsendmail = " + probe + "\n");
  RunHooks hooks;
  hooks.keepFd = lock;
  RunResult r = Run(kDoorArgs, hooks);
  close(lock);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(path->WaitForCount(1));
  auto has = [](const std::string& listing, int fd) {
    std::istringstream in(listing);
    for (std::string n; in >> n;)
      if (n == std::to_string(fd)) return true;
    return false;
  };
  EXPECT_TRUE(has(door.Read("seen.slmail"), lock)) << door.Read("seen.slmail");
  EXPECT_FALSE(has(door.Read("seen.sendmail"), lock)) << door.Read("seen.sendmail");
}

}  // namespace
}  // namespace vl
