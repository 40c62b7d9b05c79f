#include "mailer/mail_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vl::mail {
namespace {

TEST(SlmailSettings, TheMailKeysAsTheDoorNamesTheRecipients) {
  Settings s = Settings::Parse(
      "mail to SYSOP = sysop@example.org\n"
      "Mail To  Co\tSysop = co@example.org\n"
      "mail to = all@example.org\n"
      "sendmail = /usr/bin/msmtp\n"
      "log = syslog\n",
      "/srv/vouchline.conf", {});
  MailSettings m = MailSettingsOf(s);
  const std::map<std::string, std::string> to = {
      {"sysop", "sysop@example.org"}, {"co sysop", "co@example.org"}, {"", "all@example.org"}};
  EXPECT_EQ(m.to, to);
  EXPECT_EQ(m.sendmail, "/usr/bin/msmtp");
  EXPECT_EQ(m.file, "/srv/vouchline.conf");
  // The names the door gives find their keys.
  EXPECT_EQ(m.to.count(NameKey("SYSOP")), 1u);
  EXPECT_EQ(m.to.count(NameKey(" CO  SYSOP ")), 1u);
}

TEST(SlmailSettings, NothingSetIsNoAddressAndTheUsualSendmail) {
  MailSettings m = MailSettingsOf(Settings::Parse("", "/etc/vouchline.conf", {}));
  EXPECT_TRUE(m.to.empty());
  EXPECT_EQ(m.sendmail, "/usr/sbin/sendmail");
  EXPECT_EQ(m.file, "/etc/vouchline.conf");
}

// The sample file's lines, taken out of their comments, are good lines.
TEST(SlmailSettings, TheSampleFilesMailLinesAreGood) {
  std::ifstream in(std::string(VL_SOURCE_DIR) + "/share/vouchline/vouchline.conf");
  ASSERT_TRUE(in);
  std::string text;
  int keys = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line[0] == '#' && line[1] >= 'a' && line[1] <= 'z' &&
        line.find(" = ") != std::string::npos) {
      line.erase(0, 1);
      ++keys;
    }
    text += line + "\n";
  }
  std::vector<SettingsError> problems;
  MailSettings m = MailSettingsOf(Settings::Parse(text, "vouchline.conf", {}, &problems));
  for (const SettingsError& e : problems) ADD_FAILURE() << DescribeFailure(e);
  EXPECT_GE(keys, 3);
  EXPECT_EQ(m.to.count("sysop"), 1u);
  EXPECT_EQ(m.to.count(""), 1u);
  EXPECT_EQ(m.sendmail, "/usr/sbin/sendmail");
}

}  // namespace
}  // namespace vl::mail
