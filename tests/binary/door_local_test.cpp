// The real vouchln in a real terminal (tmux at 80x25).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/host_fixture.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

class DoorBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.WriteHost();
  }
  std::string Run(const std::string& args) { return Quote(test::Door()) + " " + args; }
  HostFixture fx;
};

TEST_F(DoorBinary, SyntaxScreenStaysReadableAfterTheEnd) {
  Tmux t(Run(""), fx.doorDir);
  ASSERT_EQ(t.WaitExit(), 0);
  auto rows = t.Rows();
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[1],
            "Vouchline  v.0.09 \xC3\x9F"
            "eta");
  EXPECT_EQ(rows[3], "Syntax: VOUCHLN [directory to config.sl2]");
  EXPECT_EQ(rows[4], "  ex:   VOUCHLN D:\\BBS\\");
  EXPECT_EQ(rows[6], "If you should encounter any bugs, or wish to contact the author, call:");
  // The shell's output lands below the door's last screen, not over it.
  std::string text = t.Text();
  EXPECT_GT(text.find("[exit 0]"), text.find("call:"));
  EXPECT_FALSE(fx.Exists("TEMP.TXT"));
}

// The screen as DOS showed it; then, with the terminal back, stderr says
// where the door looked and how to run vouchset there.
TEST_F(DoorBinary, ConfigurationNotRun) {
  const std::string dir = fx.doorDir.substr(0, fx.doorDir.size() - 1);
  const std::string how = ". To make it the door's directory, run: cd " + dir +
                          " && vouchset; or start the door in the directory vouchset was run in";
  const struct {
    bool present;
    std::string says;
  } cases[] = {{true, "its VOUCHLN.CFG has 78 bytes, not 79"},
               {false, "it held no VOUCHLN.CFG, and an empty one was created there"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    fx.Remove("VOUCHLN.CFG");
    if (c.present) fx.Write("VOUCHLN.CFG", std::string(78, ' '));
    Tmux t(Run(Quote(fx.hostDir)), fx.doorDir);
    ASSERT_EQ(t.WaitExit(), 0);
    auto rows = t.Rows();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[3], "ERROR: Configuration not run! Run VOUCHSET.EXE");
    const std::string text = t.JoinedText();
    const std::string line = "vouchln: configuration not run in " + dir +
                             ", the directory the door was started in: " + c.says + how + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_GT(text.find(line), text.find("(plain text, please)")) << "not below the screen";
    EXPECT_EQ(fx.Read("VOUCHLN.CFG"), c.present ? std::string(78, ' ') : "");
  }
}

TEST_F(DoorBinary, MissingHostRecordIsFatal53) {
  fx.Remove(fx.HostFile("CONFIG.SL2"));
  Tmux t(Run(Quote(fx.hostDir)), fx.doorDir);
  ASSERT_EQ(t.WaitExit(), 0);
  auto rows = t.Rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1], "A fatal error has occured!");
  EXPECT_EQ(rows[2], "53");
  EXPECT_FALSE(fx.Exists(fx.HostFile("CONFIG.SL2")));
}

TEST_F(DoorBinary, LocalStartShowsFirstAndTheStatusLine) {
  fx.Write("FIRST.ANS", "\x1b[1;33m\xC9\xCD\xCD\xBB Welcome\x1b[0m\r\n");
  Tmux t(Run(Quote(fx.hostDir)), fx.doorDir);
  ASSERT_TRUE(t.WaitFor("Do you wish to continue?"));
  ASSERT_TRUE(t.WaitFor("User: JOHN DOE", 3));
  auto rows = t.Rows();
  ASSERT_EQ(rows.size(), 25u);
  // The summary lines were wiped by the clear before FIRST.
  EXPECT_EQ(rows[0], "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 Welcome");
  EXPECT_EQ(rows[2], "                     Do you wish to continue? [Y/n]");
  EXPECT_EQ(t.Text().find("Time Left:"), std::string::npos);
  EXPECT_EQ(rows[24].substr(0, 53), "User: JOHN DOE                  Access:  1/ 0        ");
  EXPECT_EQ(rows[24].substr(53, 7), "Time:  ");
  // Bright white on blue; the box in bright yellow.
  std::string esc = t.Escaped();
  EXPECT_NE(esc.find("44m"), std::string::npos) << esc;
  EXPECT_NE(esc.find("User: JOHN DOE"), std::string::npos);
  t.Keys("n");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST_F(DoorBinary, EndsByItselfWhenNoTimeIsLeft) {
  fx.host.bytes[HostConfig::kMinutesLeft] = 0;
  fx.WriteHost();
  Tmux t(Run(Quote(fx.hostDir)), fx.doorDir);
  EXPECT_EQ(t.WaitExit(5), 0);
}

}  // namespace
}  // namespace vl
