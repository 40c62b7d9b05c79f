// The settings file: every key in its good forms, every bad form, the
// environment's precedence, and the file as it is met on disk.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::TempDir;

constexpr char kFile[] = "/etc/vouchline.conf";

TEST(SettingsFile, EveryKeyInItsGoodForms) {
  const struct Case {
    const char* text;
    const char* key;
    const char* value;
    int line;
  } cases[] = {
      {"com1 = /dev/ttyUSB0\n", "com1", "/dev/ttyUSB0", 1},
      {"COM8=/dev/serial/by-id/usb-Modem-if00", "com8", "/dev/serial/by-id/usb-Modem-if00", 1},
      {"  Com4\t=\t/dev/ttyACM0  \n", "com4", "/dev/ttyACM0", 1},
      {"drive c = /srv/dos/c\n", "drive c", "/srv/dos/c", 1},
      {"  Drive \t  Z   =  /  \n", "drive z", "/", 1},
      {"drive a = /srv/my dos/a\n", "drive a", "/srv/my dos/a", 1},
      {"log = syslog\n", "log", "syslog", 1},
      {"LOG = SysLog\n", "log", "SysLog", 1},
      {"log = /var/log/vouchline.log\n", "log", "/var/log/vouchline.log", 1},
      // Comments are whole lines; a '#' after a value belongs to it.
      {"# the modem\n\n   # on the USB port\r\ncom2 = /dev/ttyUSB1\r\n", "com2", "/dev/ttyUSB1", 4},
      {"com3 = /dev/tty#1 # not a comment\n", "com3", "/dev/tty#1 # not a comment", 1},
      {"com1 = /dev/a=b\n", "com1", "/dev/a=b", 1},
      {"com3 = rfc2217://modem.lan:7000\n", "com3", "rfc2217://modem.lan:7000", 1},
      {"com4 = rfc2217://[fe80::1%eth0]:2217\n", "com4", "rfc2217://[fe80::1%eth0]:2217", 1},
      {"mail to SYSOP = sysop@example.org\n", "mail to sysop", "sysop@example.org", 1},
      {"Mail To  Co\t Sysop = Co <co@example.org>\n", "mail to co sysop", "Co <co@example.org>", 1},
      {"mail to = all@example.org\n", "mail to", "all@example.org", 1},
      {"mail to = a@example.org, b@example.org\n", "mail to", "a@example.org, b@example.org", 1},
      {"sendmail = /usr/bin/msmtp\n", "sendmail", "/usr/bin/msmtp", 1},
  };
  for (const Case& c : cases) {
    Settings s = Settings::Parse(c.text, kFile, {});
    const Setting* found = s.Find(c.key);
    ASSERT_NE(found, nullptr) << c.text;
    EXPECT_EQ(found->key, c.key) << c.text;
    EXPECT_EQ(found->value, c.value) << c.text;
    EXPECT_EQ(found->from, SettingFrom::kFile) << c.text;
    EXPECT_EQ(found->line, c.line) << c.text;
    EXPECT_EQ(found->origin, std::string(kFile) + ":" + std::to_string(c.line)) << c.text;
  }
}

TEST(SettingsFile, EachBadFormIsRefusedWithItsLine) {
  const struct Case {
    const char* name;
    const char* text;
    int line;
    const char* problem;
  } cases[] = {
      {"unknown", "# ok\ncolour = red\n", 2, "unknown key \"colour\""},
      {"com past eight", "com9 = /dev/ttyS8\n", 1, "unknown key \"com9\""},
      {"com zero", "com0 = /dev/ttyS0\n", 1, "unknown key \"com0\""},
      {"com leading zero", "com01 = /dev/ttyS0\n", 1, "unknown key \"com01\""},
      {"com glued", "com 1 = /dev/ttyS0\n", 1, "unknown key \"com 1\""},
      {"two letters", "drive cc = /srv\n", 1, "unknown key \"drive cc\""},
      {"drive digit", "drive 1 = /srv\n", 1, "unknown key \"drive 1\""},
      {"drive glued", "drivec = /srv\n", 1, "unknown key \"drivec\""},
      {"no equals", "\n\ncom1 /dev/ttyS0\n", 3, "no \"=\" in \"com1 /dev/ttyS0\""},
      {"no key", "= /dev/ttyS0\n", 1, "no key before \"=\""},
      {"relative device", "com1 = ttyS0\n", 1, "com1: \"ttyS0\" is not an absolute path"},
      {"empty device", "com1 =\n", 1, "com1: no value"},
      {"control byte", "com1 = /dev/\x01tty\n", 1, "com1: \"/dev/?tty\" holds a control character"},
      {"server without port", "com1 = rfc2217://modem.lan\n", 1,
       "com1: \"rfc2217://modem.lan\": no :PORT after the host"},
      {"server with a path", "com1 = RFC2217://modem.lan:7000/ttyS0\n", 1,
       "com1: \"RFC2217://modem.lan:7000/ttyS0\": nothing may follow the port number"},
      {"relative drive", "drive c = srv/dos/c\n", 1,
       "drive c: \"srv/dos/c\" is not an absolute path"},
      {"dos drive", "drive c = C:\\BBS\n", 1, "drive c: \"C:\\BBS\" is not an absolute path"},
      {"relative log", "log = vouchline.log\n", 1,
       "log: \"vouchline.log\" is neither syslog nor an absolute path"},
      {"log directory", "log = /var/log/\n", 1, "log: \"/var/log/\" names a directory, not a file"},
      {"empty log", "log =\n", 1, "log: no value"},
      {"mail without to", "mail sysop = a@example.org\n", 1, "unknown key \"mail sysop\""},
      {"empty address", "mail to SYSOP =\n", 1, "mail to sysop: no value"},
      {"empty address for all", "mail to =\n", 1, "mail to: no value"},
      {"control byte in an address", "mail to = a\x01@example.org\n", 1,
       "mail to: \"a?@example.org\" holds a control character"},
      {"relative sendmail", "sendmail = msmtp\n", 1, "sendmail: \"msmtp\" is not an absolute path"},
      {"sendmail directory", "sendmail = /usr/sbin/\n", 1,
       "sendmail: \"/usr/sbin/\" names a directory, not a program"},
      {"a name twice", "mail to sysop = a@example.org\nMAIL TO  SYSOP = b@example.org\n", 2,
       "\"mail to sysop\" given again (first on line 1)"},
      {"twice", "com1 = /dev/a\n\ncom1 = /dev/b\n", 3, "\"com1\" given again (first on line 1)"},
      {"twice in other spelling", "Drive C = /a\ndrive   c = /b\n", 2,
       "\"drive c\" given again (first on line 1)"},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(kFile) + ":" + std::to_string(c.line);
    try {
      Settings::Parse(c.text, kFile, {});
      ADD_FAILURE() << c.name << ": taken";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.number(), 5) << c.name;
      EXPECT_EQ(e.where(), where) << c.name;
      EXPECT_EQ(e.problem(), c.problem) << c.name;
      EXPECT_FALSE(e.fix().empty()) << c.name;
      // The one line the door leaves on stderr and in the log.
      EXPECT_EQ(DescribeFailure(e), "failure 5 (bad argument): " + where + ": " + c.problem)
          << c.name;
    }
    std::vector<SettingsError> problems;
    Settings kept = Settings::Parse(c.text, kFile, {}, &problems);
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_EQ(problems[0].problem(), c.problem) << c.name;
  }
}

TEST(SettingsFile, EveryProblemIsFoundAndTheGoodKeysKept) {
  std::vector<SettingsError> problems;
  Settings s = Settings::Parse(
      "com1 = /dev/ttyUSB0\nspeed = 2400\ndrive c = /srv/c\nlog = here.log\ncom1 = /dev/x\n", kFile,
      {{"VOUCHLINE_DRIVE_D", "d"}}, &problems);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].where(), std::string(kFile) + ":2");
  EXPECT_EQ(problems[1].where(), std::string(kFile) + ":4");
  EXPECT_EQ(problems[2].where(), std::string(kFile) + ":5");
  EXPECT_EQ(problems[3].where(), "VOUCHLINE_DRIVE_D");
  EXPECT_EQ(problems[3].problem(), "drive d: \"d\" is not an absolute path");
  EXPECT_EQ(s.Value("com1"), "/dev/ttyUSB0");
  EXPECT_EQ(s.Value("drive c"), "/srv/c");
  EXPECT_EQ(s.Value("log"), "syslog");  // the bad line leaves the default
  EXPECT_EQ(s.Find("drive d"), nullptr);
}

TEST(SettingsFile, TheEnvironmentWins) {
  const std::string file = "com1 = /dev/ttyUSB0\ndrive c = /srv/dos/c\n";
  const struct Case {
    const char* name;
    Environment env;
    const char* key;
    const char* value;  // nullptr: not in effect
    SettingFrom from;
    const char* origin;
  } cases[] = {
      {"file alone", {}, "com1", "/dev/ttyUSB0", SettingFrom::kFile, "/etc/vouchline.conf:1"},
      {"variable over file",
       {{"VOUCHLINE_COM1", "/dev/ttyACM0"}},
       "com1",
       "/dev/ttyACM0",
       SettingFrom::kEnvironment,
       "VOUCHLINE_COM1"},
      {"empty variable names nothing",
       {{"VOUCHLINE_COM1", ""}},
       "com1",
       "/dev/ttyUSB0",
       SettingFrom::kFile,
       "/etc/vouchline.conf:1"},
      {"variable alone",
       {{"VOUCHLINE_COM3", "/dev/ttyACM2"}},
       "com3",
       "/dev/ttyACM2",
       SettingFrom::kEnvironment,
       "VOUCHLINE_COM3"},
      {"neither", {}, "com3", "/dev/ttyS2", SettingFrom::kDefault, "default"},
      {"drive over file",
       {{"VOUCHLINE_DRIVE_C", "/mnt/c"}},
       "drive c",
       "/mnt/c",
       SettingFrom::kEnvironment,
       "VOUCHLINE_DRIVE_C"},
      {"drive variable alone",
       {{"VOUCHLINE_DRIVE_Z", "/"}},
       "drive z",
       "/",
       SettingFrom::kEnvironment,
       "VOUCHLINE_DRIVE_Z"},
      {"lower-case variable is another",
       {{"VOUCHLINE_DRIVE_d", "/mnt/d"}},
       "drive d",
       nullptr,
       SettingFrom::kDefault,
       ""},
      {"two letters name no drive",
       {{"VOUCHLINE_DRIVE_CD", "/mnt/cd"}},
       "drive c",
       "/srv/dos/c",
       SettingFrom::kFile,
       "/etc/vouchline.conf:2"},
      {"no drive by default", {}, "drive e", nullptr, SettingFrom::kDefault, ""},
      {"log by default", {}, "log", "syslog", SettingFrom::kDefault, "default"},
  };
  for (const Case& c : cases) {
    Settings s = Settings::Parse(file, kFile, c.env);
    const Setting* found = s.Find(c.key);
    if (!c.value) {
      EXPECT_EQ(found, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->value, c.value) << c.name;
    EXPECT_EQ(found->from, c.from) << c.name;
    EXPECT_EQ(found->origin, c.origin) << c.name;
  }
  // A bad variable is as wrong as a bad line, and names itself.
  try {
    Settings::Parse(file, kFile, {{"VOUCHLINE_COM1", "ttyACM0"}});
    ADD_FAILURE() << "taken";
  } catch (const SettingsError& e) {
    EXPECT_EQ(
        DescribeFailure(e),
        "failure 5 (bad argument): VOUCHLINE_COM1: com1: \"ttyACM0\" is not an absolute path");
  }
}

TEST(SettingsFile, KeysInEffectInTheTablesOrder) {
  Settings s = Settings::Parse("log = /var/log/vl.log\ndrive d = /d\ncom2 = /dev/ttyUSB0\n", kFile,
                               {{"VOUCHLINE_DRIVE_C", "/c"}, {"PATH", "/bin"}});
  std::vector<std::string> shown;
  for (const Setting& k : s.InEffect()) shown.push_back(k.key + "=" + k.value + " " + k.origin);
  const std::vector<std::string> expected = {
      "com1=/dev/ttyS0 default",
      "com2=/dev/ttyUSB0 /etc/vouchline.conf:3",
      "com3=/dev/ttyS2 default",
      "com4=/dev/ttyS3 default",
      "com5=/dev/ttyS4 default",
      "com6=/dev/ttyS5 default",
      "com7=/dev/ttyS6 default",
      "com8=/dev/ttyS7 default",
      "drive c=/c VOUCHLINE_DRIVE_C",
      "drive d=/d /etc/vouchline.conf:2",
      "log=/var/log/vl.log /etc/vouchline.conf:1",
      "sendmail=/usr/sbin/sendmail default",
  };
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(s.Value("Drive   D"), "/d");
  EXPECT_EQ(s.Value("drive q", "none"), "none");
  EXPECT_EQ(s.environment().count("PATH"), 0u);
  EXPECT_EQ(s.environment().at("VOUCHLINE_DRIVE_C"), "/c");
}

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(VL_SOURCE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The sample the package installs as /etc/vouchline.conf sets nothing, and
// holds every key of the table with a value the door takes; the manual
// names every key.
TEST(SettingsFile, TheSampleHoldsEveryKeyCommentedOut) {
  const std::string sample = SourceFile("share/vouchline/vouchline.conf");
  ASSERT_FALSE(sample.empty());
  std::vector<SettingsError> problems;
  Settings as = Settings::Parse(sample, "sample", {}, &problems);
  EXPECT_TRUE(problems.empty());
  for (const Setting& k : as.InEffect()) EXPECT_EQ(k.from, SettingFrom::kDefault) << k.key;
  std::string uncommented;
  std::istringstream lines(sample);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ' &&
        line.find(" = ") != std::string::npos)
      uncommented += line.substr(1) + "\n";
  Settings all = Settings::Parse(uncommented, "sample", {}, &problems);
  for (const SettingsError& e : problems) ADD_FAILURE() << e.where() << ": " << e.problem();
  const std::string manual = SourceFile("man/vouchline.conf.5");
  for (const SettingKey& row : SettingKeys()) {
    bool present = false;
    for (const Setting& k : all.InEffect())
      present = present || (k.from == SettingFrom::kFile && KeyRow(k.key) == &row);
    EXPECT_TRUE(present) << row.pattern << " is not in the sample";
    const std::string head(row.pattern.substr(0, row.pattern.find('<')));
    EXPECT_TRUE(manual.find("\n.BI " + head) != std::string::npos ||
                manual.find("\n.BI \"" + head) != std::string::npos)
        << row.pattern << " is not in the manual";
  }
}

class SettingsOnDisk : public ::testing::Test {
 protected:
  Environment Named(const std::string& name) { return {{kSettingsFileVariable, dir_ / name}}; }
  TempDir dir_;
};

TEST_F(SettingsOnDisk, TheNamedFileIsRead) {
  dir_.Write("vl.conf", "# test\ndrive c = /srv/dos/c\n");
  Environment env = Named("vl.conf");
  env["VOUCHLINE_COM1"] = "/dev/ttyACM0";
  Settings s = Settings::Load(env);
  EXPECT_TRUE(s.fileRead());
  EXPECT_EQ(s.file(), dir_ / "vl.conf");
  EXPECT_EQ(s.Find("drive c")->origin, dir_ / "vl.conf:2");
  EXPECT_EQ(s.Find("com1")->origin, "VOUCHLINE_COM1");
}

TEST_F(SettingsOnDisk, AFileThatCannotBeReadIsAFailure) {
  std::filesystem::create_directory(dir_ / "dir.conf");
  dir_.Write("big.conf", std::string(64 * 1024 + 1, '#'));
  dir_.Write("bad.conf", "com1 = /dev/ttyS0\nlog = x\n");
  const struct Case {
    const char* name;
    int number;
    const char* where;
    const char* problem;
  } cases[] = {
      {"missing.conf", 53, "missing.conf", "cannot be opened"},
      {"dir.conf", 75, "dir.conf", "not a regular file"},
      {"big.conf", 5, "big.conf", "longer than 65536 bytes"},
      {"bad.conf", 5, "bad.conf:2", "log: \"x\" is neither syslog nor an absolute path"},
  };
  for (const Case& c : cases) {
    try {
      Settings::Load(Named(c.name));
      ADD_FAILURE() << c.name << ": taken";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.number(), c.number) << c.name;
      EXPECT_EQ(e.where(), dir_ / c.where) << c.name;
      EXPECT_EQ(e.problem(), c.problem) << c.name;
      EXPECT_FALSE(e.fix().empty()) << c.name;
    }
    std::vector<SettingsError> problems;
    Settings s = Settings::Load(Named(c.name), &problems);
    EXPECT_EQ(problems.size(), 1u) << c.name;
    EXPECT_EQ(s.Value("com2"), "/dev/ttyS1") << c.name;
  }
}

}  // namespace
}  // namespace vl
