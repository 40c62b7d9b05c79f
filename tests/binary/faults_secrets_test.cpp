// A whole local session of the real door: afterwards the callback password
// is in no file of the board, on no screen the pane showed and in no
// argument the mail utility got.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::Tmux;

const std::string kPw = "Quokka7";

std::string FoldAZ(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool HoldsPassword(const std::string& bytes) {
  return FoldAZ(bytes).find(FoldAZ(kPw)) != std::string::npos;
}

TEST(SecretsOfTheRealDoor, AWholeLocalSessionLeavesThePasswordNowhere) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  test::MailingBoard(fx);
  const test::BbsFiles start = test::ReadBbs(fx);
  Tmux t(Quote(test::Door()) + " " + Quote(fx.hostDir), fx.doorDir);
  std::vector<std::string> screens;  // every capture, with and without colours
  auto step = [&](const std::string& shown, const std::string& keys, bool enter) {
    ASSERT_TRUE(t.WaitFor(shown)) << shown << "\n" << t.Text();
    screens.push_back(t.Text());
    screens.push_back(t.Escaped());
    if (!keys.empty()) t.Keys(keys);
    if (enter) t.Keys("Enter", false);
  };
  step("Do you wish to continue?", "y", false);
  step("PHONE screen", "4165551234", true);
  step("PW:", kPw, true);
  step("verification:", kPw, true);
  step("Are you SURE you want to go on?", "", true);
  step("WELCOME screen", "", false);
  step("PW:", test::UpperAZText(kPw), true);
  step("Please press [SPACE]", " ", false);
  ASSERT_EQ(t.WaitExit(10), 0) << t.Text();
  screens.push_back(t.Text());
  screens.push_back(t.Escaped());

  ASSERT_EQ(test::ReadBbs(fx), test::VerifiedBbs(fx, start, test::ExpiryToday(fx)))
      << "the session did not go through";
  // The masks did show, so the captures saw the entries.
  EXPECT_NE(screens[6].find(std::string(kPw.size(), '*')), std::string::npos) << screens[6];
  for (size_t i = 0; i < screens.size(); ++i) EXPECT_FALSE(HoldsPassword(screens[i])) << i;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fx.root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_FALSE(HoldsPassword(fx.Read(e.path().string()))) << e.path();
  }
  EXPECT_GT(files, 20);
  ASSERT_EQ(fx.MailRuns(), 1);
  for (const std::string& arg : fx.MailArgs(1)) EXPECT_FALSE(HoldsPassword(arg)) << arg;
}

}  // namespace
}  // namespace vl
