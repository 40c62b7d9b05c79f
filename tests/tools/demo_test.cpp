// make demo's pieces: the sample BBS tools/demo.sh builds, the sample
// display files as a caller's ANSI screen shows them, and the scripted
// session from the opening question to the mail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "platform/console/ansi.h"
#include "platform/console/screen.h"
#include "tests/support/door_config_bytes.h"
#include "tests/support/eventually.h"
#include "tests/support/host_fixture.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

namespace fs = std::filesystem;
using test::kScreens;
using tools_test::Result;
using tools_test::Scratch;
using tools_test::SourceDir;

std::string Share(const std::string& name) {
  return SourceDir() + "/share/vouchline/" + name;
}

Result Demo(const Scratch& s, const std::string& mode) {
  return s.Sh("VL_BIN=" + test::Quote(test::BinDir()) +
              " VL_DEMO_DIR=" + test::Quote(s.Path("demo")) + " bash " +
              test::Quote(SourceDir() + "/tools/demo.sh") + " " + mode + " </dev/null");
}

// The processes whose environment holds `entry`: every one the demo starts
// inherits its VL_DEMO_DIR, the tmux server and what runs in its pane too.
std::vector<std::string> ProcessesWith(const std::string& entry) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = Scratch::Read(e.path().string() + "/environ");
    if (("\0" + env).find(std::string("\0") + entry + '\0') == std::string::npos) continue;
    std::string cmd = Scratch::Read(e.path().string() + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    found.push_back(pid + " " + cmd);
  }
  return found;
}

HostConfig LoadHost(const std::string& path) {
  std::string bytes = Scratch::Read(path);
  HostConfig h;
  EXPECT_EQ(bytes.size(), HostConfig::kSize);
  for (size_t i = 0; i < HostConfig::kSize && i < bytes.size(); ++i)
    h.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return h;
}

UserRecord LoadUser(const std::string& path, int n) {
  UserRecord u;
  EXPECT_TRUE(ReadUserRecord(path, n, u)) << path << " user " << n;
  return u;
}

TEST(Demo, SetupMakesTheSampleBbsAfresh) {
  Scratch s;
  Result r = Demo(s, "--setup");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::string demo = s.Path("demo/");
  fs::create_directories(demo + "door/stale");
  r = Demo(s, "--setup");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(demo + "door/stale"));

  // The door's settings: the defaults of a new file, with the mail on.
  std::string cfg = Scratch::Read(demo + "door/VOUCHLN.CFG");
  ASSERT_EQ(cfg.size(), 79u);
  const std::vector<uint8_t> defaults = test::DefaultTail();
  std::string tail(defaults.begin(), defaults.end());
  tail[58 - 20] = 1;
  EXPECT_EQ(cfg.substr(20), tail);

  // A local ANSI session for user 3 with an upgrade profile.
  EXPECT_EQ(fs::file_size(demo + "bbs/CONFIG.SL2"), 1250u);
  HostConfig h = LoadHost(demo + "bbs/CONFIG.SL2");
  EXPECT_EQ(h.ComPort(), 0);
  EXPECT_EQ(PortSpeed(h), 0);
  EXPECT_EQ(h.AnsiFlag(), 1);
  EXPECT_EQ(h.UserNumber(), 3);
  EXPECT_EQ(h.UserDir(), "../bbs/");
  EXPECT_GT(h.MinutesLeft(), 0);
  AccountProfile up = h.UpgradeProfile();
  EXPECT_EQ(up.accessLevel, 50);
  EXPECT_EQ(up.accessLevel2, 20);
  EXPECT_EQ(up.ulDlRatio, 5);
  EXPECT_EQ(up.timeLimit, 90);
  EXPECT_GT(h.UpgradeExpiryDays(), 0);

  // The caller among the users, every one of them reachable by the door, and
  // the settings the upgrade will change set otherwise beforehand.
  std::string users = demo + "bbs/USER.SL2";
  EXPECT_EQ(HighestUserNumber(static_cast<int64_t>(fs::file_size(users))), 4);
  UserRecord caller = LoadUser(users, 3);
  EXPECT_EQ(caller.UserName(), "Robin Vance");
  EXPECT_NE(caller.Profile(), up);
  EXPECT_NE(caller.bytes[UserRecord::kFileListFormat], 0);
  EXPECT_NE(caller.bytes[UserRecord::kMailDisposition], 0);
  EXPECT_NE(caller.bytes[UserRecord::kSubboardDisposition], 0);
  EXPECT_NE(caller.bytes[UserRecord::kExpiryMonth], 0);
  EXPECT_EQ(LoadUser(users, 1).UserName(), "SYSOP");

  for (const char* name : kScreens) {
    for (const char* ext : {".ANS", ".TXT"}) {
      std::string file = std::string(name) + ext;
      ASSERT_TRUE(fs::exists(demo + "door/" + file)) << file;
      EXPECT_EQ(Scratch::Read(demo + "door/" + file), Scratch::Read(Share(file))) << file;
    }
  }
  ASSERT_TRUE(fs::exists(demo + "door/BADNUM.SL2"));
  EXPECT_EQ(Scratch::Read(demo + "door/BADNUM.SL2"), Scratch::Read(Share("BADNUM.SL2")));
  ASSERT_TRUE(fs::exists(demo + "door/VERIFY.SL2"));
  EXPECT_EQ(fs::file_size(demo + "door/VERIFY.SL2"), 0u);
  EXPECT_FALSE(fs::exists(demo + "door/GOODNUM.SL2"));
  struct stat st {};
  ASSERT_EQ(stat((demo + "bin/SLMAIL").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(Scratch::Read(demo + "before/USER.SL2"), Scratch::Read(users));
}

struct ScreenRule {
  const char* name;
  bool clears;  // starts a fresh screen; the notes show under the number
  int lastRow;  // the cursor's row after the file, so the door's lines fit
};

// The door writes after each file: FIRST a blank line and its question;
// PHONE the number field, then up to a note, three blank lines and the
// pause; DISC three blank lines and its question; WELCOME the password
// tries; VERIFY two blank lines, the three-line summary and the pause.
// None of it may push the screen past row 24, above the status line.
constexpr ScreenRule kRules[] = {
    {"FIRST", true, 21},  {"PHONE", true, 12},   {"LONG", false, 5},
    {"BADNUM", false, 5}, {"DUPE", false, 5},    {"PASS", true, 14},
    {"DISC", true, 21},   {"WELCOME", true, 12}, {"VERIFY", true, 18},
};

TEST(Demo, SampleScreensDrawWithinTheScreen) {
  for (const ScreenRule& rule : kRules) {
    for (const char* ext : {".ANS", ".TXT"}) {
      std::string file = std::string(rule.name) + ext;
      SCOPED_TRACE(file);
      std::string bytes = Scratch::Read(Share(file));
      ASSERT_FALSE(bytes.empty());
      ASSERT_GE(bytes.size(), 2u);
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
          EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
      }
      EXPECT_EQ(bytes.find('\x1A'), std::string::npos);  // TYPE would stop there
      bool ansi = std::string(ext) == ".ANS";
      if (!ansi) {
        for (char c : bytes) {
          auto b = static_cast<uint8_t>(c);
          EXPECT_TRUE(b == '\r' || b == '\n' || (b >= 0x20 && b < 0x7F)) << int(b);
        }
      }

      // As a caller's ANSI screen draws it, over a screen that held text.
      Screen screen;
      screen.Write("old");
      screen.NewLine();
      if (!ansi) screen.Clear();
      int startRow = rule.clears || !ansi ? 1 : screen.Row();
      AnsiInterpreter(screen).Feed(bytes);
      EXPECT_LE(screen.Row() - startRow + 1, rule.lastRow);
      if (ansi) {
        EXPECT_EQ(screen.RowTrimmed(1) == "old", !rule.clears);
      }
      for (int row = 1; row <= Screen::kRows; ++row) {
        // Column 80 stays free: a line there would wrap into a blank row.
        EXPECT_EQ(screen.At(row, 80).ch, ' ') << "row " << row;
        for (int col = 1; col <= Screen::kCols; ++col)
          EXPECT_NE(screen.At(row, col).ch, 0x1B) << "an escape drawn at " << row << "," << col;
      }
      if (ansi) {
        // Box and block characters, drawn in more than one colour.
        std::string all;
        std::vector<bool> colours(256, false);
        int distinct = 0;
        for (int row = 1; row <= Screen::kRows; ++row) {
          all += screen.RowText(row);
          for (int col = 1; col <= Screen::kCols; ++col) {
            const Cell& c = screen.At(row, col);
            if (c.ch != ' ' && !colours[c.attr]) {
              colours[c.attr] = true;
              ++distinct;
            }
          }
        }
        EXPECT_NE(all.find_first_of("\xC9\xDA"), std::string::npos) << "no box corner";
        EXPECT_GE(distinct, 3);
      }
    }
  }
  // The opening screen carries the block letters.
  Screen first;
  AnsiInterpreter(first).Feed(Scratch::Read(Share("FIRST.ANS")));
  std::string top = first.RowText(2) + first.RowText(3) + first.RowText(4);
  EXPECT_NE(top.find("\xDB\xDB"), std::string::npos);
  EXPECT_NE(top.find("\xDF\xDF"), std::string::npos);
}

TEST(Demo, SampleScreensRegenerateFromTheirSource) {
  Scratch s;
  int status = 0;
  test::Shell("command -v iconv >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "iconv is not installed";
  Result r = s.Sh("bash " + test::Quote(SourceDir() + "/tools/make-screens.sh") + " " +
                  test::Quote(s.Path("screens")));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : kScreens) {
    for (const char* ext : {".ANS", ".TXT"}) {
      std::string file = std::string(name) + ext;
      EXPECT_EQ(s.ReadFile("screens/" + file), Scratch::Read(Share(file))) << file;
    }
  }
}

TEST(Demo, ScriptedSessionVerifiesTheCallerAndMailsTheSysop) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Scratch s;
  Result r = Demo(s, "--scripted");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::string demo = s.Path("demo/");
  // Nothing it started outlives it: a hang-up takes a moment to reach them.
  std::vector<std::string> left;
  EXPECT_TRUE(test::Eventually([&] {
    left = ProcessesWith("VL_DEMO_DIR=" + s.Path("demo"));
    return left.empty();
  })) << ::testing::PrintToString(left);

  // Each screen of the caller's path, in the order the caller meets them.
  size_t at = 0;
  for (const char* mark : {"Do you wish to continue?", "(416) 555-0199",
                           "Please type again for verification:", "Are you SURE you want to go on?",
                           "| Disconnecting...", "Welcome back", "UL/DL Ratio"}) {
    size_t found = r.out.find(mark, at);
    ASSERT_NE(found, std::string::npos) << mark << " after offset " << at << ":\n" << r.out;
    at = found;
  }

  // What the run printed: the caller's summary and the changes.
  EXPECT_NE(r.out.find("Time ----------- 90 minutes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Security ------- 50/20"), std::string::npos);
  EXPECT_NE(r.out.find("*  206   AccessLevel          5              50"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("*  695   SessionTimeLimit     30           90"), std::string::npos);
  EXPECT_NE(r.out.find("  | Robin Vance successfully completed CallBack Verification!"),
            std::string::npos);

  EXPECT_EQ(Scratch::Read(demo + "door/VERIFY.SL2"), "5550199\r\n  ^-----Robin Vance\r\n");
  EXPECT_FALSE(fs::exists(demo + "door/TEMP.TXT"));

  std::string mail = Scratch::Read(demo + "bbs/mailbox/001.msg");
  EXPECT_EQ(mail.rfind("Command: SLMAIL S MAIL -t SYSOP -s CallBack Verification -f Robin Vance "
                       "-x TEMP.TXT -p ../bbs/\n",
                       0),
            0u)
      << mail;
  EXPECT_NE(mail.find("\r\n\\lcPhone:   \\no555-0199\r\n\\lcTime:    \\no90 minutes.\r\n"
                      "\\lcAccess:  \\no50/20\r\n\\lcRatio:   \\no1:5\r\n"),
            std::string::npos)
      << mail;
  EXPECT_FALSE(fs::exists(demo + "bbs/mailbox/002.msg"));

  // The caller got the profile and the door's defaults; no one else changed.
  std::string users = demo + "bbs/USER.SL2", before = demo + "before/USER.SL2";
  HostConfig h = LoadHost(demo + "bbs/CONFIG.SL2");
  UserRecord caller = LoadUser(users, 3);
  EXPECT_EQ(caller.Profile(), h.UpgradeProfile());
  EXPECT_EQ(caller.bytes[UserRecord::kFileListFormat], 0);
  EXPECT_EQ(caller.bytes[UserRecord::kSubboardDisposition], 0);
  EXPECT_EQ(caller.bytes[UserRecord::kMailDisposition], 0);
  EXPECT_NE(caller.bytes[UserRecord::kExpiryMonth], 0);
  for (int n : {1, 2, 4}) EXPECT_EQ(LoadUser(users, n).bytes, LoadUser(before, n).bytes) << n;

  HostConfig old = LoadHost(demo + "before/CONFIG.SL2");
  EXPECT_EQ(h.SessionTimeLimit(), 90);
  old.SetSessionTimeLimit(90);
  EXPECT_EQ(h.bytes, old.bytes);
}

}  // namespace
}  // namespace vl
