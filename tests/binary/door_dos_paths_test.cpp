// The real vouchln started as a DOS host starts it, "VOUCHLN C:\BBS", with
// a CONFIG.SL2 whose UserDir is "C:\BBS\USERS\": drive C: mapped in the
// settings file or in the environment, a whole call runs on the files below
// it; unmapped, or climbing out of the drive, the door ends with 76.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "tests/support/binaries.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

// The host's files as a DOS host leaves them below drive C:'s directory,
// the names in the case the copy from a DOS disk happened to give them.
class DosHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    drive_ = fx.root + "dos-c";
    fx.host.bytes[HostConfig::kComPort] = 0;
    Place();
    conf_ = fx.root + "vouchline.conf";
  }
  // The host's files, as they were before any call, under the drive.
  void Place() {
    SetUserDir("C:\\BBS\\USERS\\");
    fx.WriteUsers();
    std::filesystem::create_directories(drive_ + "/Bbs/users");
    std::filesystem::rename(fx.HostFile("USER.SL2"), drive_ + "/Bbs/users/user.sl2");
  }
  void SetUserDir(const std::string& dir) {
    StringToPascal(
        std::span<uint8_t>(fx.host.bytes).subspan(HostConfig::kUserDir, HostConfig::kUserDirWidth),
        dir);
    fx.WriteHost();
    std::filesystem::create_directories(drive_ + "/Bbs");
    std::filesystem::rename(fx.HostFile("CONFIG.SL2"), drive_ + "/Bbs/CONFIG.SL2");
  }
  // The door's command with `settings` as its settings file and `env` before it.
  std::string Door(const std::string& settings, const std::string& env = "") {
    // A log of its own: this one says nothing of the machine's /dev/log.
    fx.Write(conf_, settings + "log = " + fx.root + "vouchln.log\n");
    return "VOUCHLINE_CONF=" + Quote(conf_) + " " + env + Quote(test::Door()) + " 'C:\\BBS'";
  }
  // The door run with no terminal; what it left on stderr.
  std::string Headless(const std::string& command) {
    int status = -1;
    test::Shell("cd " + Quote(fx.doorDir) + " && " + command + " </dev/null >/dev/null 2>" +
                    Quote(fx.root + "stderr"),
                &status);
    EXPECT_EQ(status, 0);
    return fx.Read(fx.root + "stderr");
  }
  HostFixture fx;
  std::string drive_;
  std::string conf_;
};

TEST_F(DosHost, AWholeCallRunsWithTheDriveMappedInTheFileOrTheEnvironment) {
  const struct Case {
    const char* name;
    std::string settings;
    std::string env;
  } cases[] = {
      {"in the file", "# the host's C:\ndrive c = " + drive_ + "\n", ""},
      {"in the environment", "", "VOUCHLINE_DRIVE_C=" + Quote(drive_) + " "},
      {"the environment over the file", "drive c = " + fx.root + "elsewhere\n",
       "VOUCHLINE_DRIVE_C=" + Quote(drive_) + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.Write("VERIFY.SL2", "");
    const std::string configBefore = fx.Read(drive_ + "/Bbs/CONFIG.SL2");
    Tmux t(Door(c.settings, c.env), fx.doorDir);
    ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
    t.Keys("y");
    ASSERT_TRUE(t.WaitFor("PHONE screen")) << t.Text();
    t.Keys("4165551234");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("PW:")) << t.Text();
    t.Keys("Secret");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("verification:"));
    t.Keys("secret");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("Are you SURE you want to go on?")) << t.Text();
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("WELCOME screen", 8)) << t.Text();
    ASSERT_TRUE(t.WaitFor("PW:"));
    t.Keys("SECRET");
    t.Keys("Enter", false);
    ASSERT_TRUE(t.WaitFor("Please press [SPACE]")) << t.Text();
    EXPECT_NE(t.Text().find("User: JOHN DOE"), std::string::npos) << t.Text();
    t.Keys(" ");
    ASSERT_EQ(t.WaitExit(), 0) << t.Text();

    // The upgrade landed in the host's files where the drive put them.
    UserRecord u;
    ASSERT_TRUE(ReadUserRecord(drive_ + "/Bbs/users/user.sl2", 2, u));
    EXPECT_EQ(u.Profile().accessLevel, 10);
    const std::string config = fx.Read(drive_ + "/Bbs/CONFIG.SL2");
    ASSERT_EQ(config.size(), 1250u);
    EXPECT_EQ(config[HostConfig::kSessionTimeLimit], 60);
    EXPECT_NE(config, configBefore);
    EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
    // Nothing was made beside them.
    size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(drive_);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++entries;
    EXPECT_EQ(entries, 4u);  // Bbs, Bbs/CONFIG.SL2, Bbs/users, Bbs/users/user.sl2
    Place();
  }
}

TEST_F(DosHost, AnUnmappedDriveOrAClimbOutOfItIs76) {
  EXPECT_EQ(Headless(Door("")),
            "vouchln: failure 76 (path not found): C:\\BBS\\CONFIG.SL2: drive C: is not mapped "
            "(set \"drive c = DIR\" in " +
                conf_ + ") during start-up\n");
  // The host's own directory a Linux path, its UserDir a DOS one.
  std::filesystem::rename(drive_ + "/Bbs/CONFIG.SL2", fx.HostFile("CONFIG.SL2"));
  EXPECT_EQ(Headless("VOUCHLINE_CONF=" + Quote(conf_) + " " + Quote(test::Door()) + " " +
                     Quote(fx.hostDir)),
            "vouchln: failure 76 (path not found): C:\\BBS\\USERS\\USER.SL2: drive C: is not "
            "mapped (set \"drive c = DIR\" in " +
                conf_ + ") during start-up\n");
  // Out of the drive through "..": refused, never followed to the file there.
  fx.Write(fx.root + "USER.SL2", fx.Read(drive_ + "/Bbs/users/user.sl2"));
  std::filesystem::remove(fx.HostFile("CONFIG.SL2"));
  SetUserDir("C:\\BBS\\..\\..\\");
  EXPECT_EQ(Headless(Door("drive c = " + drive_ + "\n")),
            "vouchln: failure 76 (path not found): C:\\BBS\\..\\..\\USER.SL2: climbs out of drive "
            "C: (" +
                drive_ + ") during start-up\n");
}

TEST_F(DosHost, TheCheckSaysWhichDriveToMap) {
  int status = -1;
  fx.Write(conf_, "log = " + fx.root + "vouchln.log\n");
  const std::string out =
      test::Shell("cd " + Quote(fx.doorDir) + " && VOUCHLINE_CONF=" + Quote(conf_) + " " +
                      Quote(test::Door()) + " --check 'C:\\BBS'",
                  &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(
      out.find("wrong: C:\\BBS\\CONFIG.SL2: failure 76 (path not found): C:\\BBS\\CONFIG.SL2: "
               "drive C: is not mapped (set \"drive c = DIR\" in " +
               conf_ + "). Fix: set the drive to the Linux directory"),
      std::string::npos)
      << out;
  const std::string mapped = test::Shell(
      "cd " + Quote(fx.doorDir) + " && VOUCHLINE_CONF=" + Quote(conf_) +
          " VOUCHLINE_DRIVE_C=" + Quote(drive_) + " " + Quote(test::Door()) + " --check 'C:\\BBS'",
      &status);
  EXPECT_NE(mapped.find("fine:  C:\\BBS\\CONFIG.SL2: 1250 bytes"), std::string::npos) << mapped;
  EXPECT_NE(mapped.find("fine:  C:\\BBS\\USERS\\USER.SL2: "), std::string::npos) << mapped;
  EXPECT_NE(mapped.find("set:   drive c = " + drive_ + " (VOUCHLINE_DRIVE_C)"), std::string::npos)
      << mapped;
}

// The wrapper docs/emulators.md gives an emulator to start: from wherever
// the emulator left it, the door runs in its own directory.
TEST_F(DosHost, TheEmulatorsWrapperRunsTheDoorInItsDirectory) {
  std::ifstream doc(std::string(VL_SOURCE_DIR) + "/docs/emulators.md");
  const std::string text{std::istreambuf_iterator<char>(doc), {}};
  const size_t start = text.find("```sh\n#!/bin/sh\n");
  ASSERT_NE(start, std::string::npos) << "no wrapper in docs/emulators.md";
  std::string script = text.substr(start + 6, text.find("```", start + 6) - start - 6);
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"/srv/bbs/doors/vouchline", fx.doorDir},
        {"/usr/bin/vouchln", test::Door()}}) {
    const size_t at = script.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in the wrapper";
    script.replace(at, from.size(), to);
  }
  const std::string wrapper = fx.root + "vouchln-door";
  fx.Write(wrapper, script);
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  fx.Write(conf_, "drive c = " + drive_ + "\nlog = " + fx.root + "vouchln.log\n");
  int status = -1;
  const std::string out = test::Shell(
      "cd / && VOUCHLINE_CONF=" + Quote(conf_) + " " + Quote(wrapper) + " --check 'C:\\BBS' 2>&1",
      &status);
  EXPECT_NE(out.find("fine:  VOUCHLN.CFG: configured"), std::string::npos) << out;
  EXPECT_NE(out.find("fine:  C:\\BBS\\CONFIG.SL2: 1250 bytes"), std::string::npos) << out;
  // No door directory: the host takes the caller back all the same.
  std::filesystem::rename(fx.doorDir, fx.root + "moved");
  test::Shell(Quote(wrapper) + " 'C:\\BBS' </dev/null >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vl
