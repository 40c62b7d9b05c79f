// After a whole call the callback password is nowhere but in the people's
// heads: in no file of the board, on no screen either end saw, in no
// argument of the mail utility.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/terminal/input.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::FaultDoor;
using test::HostFixture;

const std::string kSecret = "Quokka7";

// a-z folded, colour escapes taken out, so neither case nor an escape
// between two letters hides the password.
std::string Plain(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    char c = bytes[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

void ExpectNoSecret(std::string_view where, std::string_view bytes) {
  EXPECT_EQ(Plain(bytes).find(Plain(kSecret)), std::string::npos) << where;
}

std::string ScreenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += screen.RowTrimmed(row) + "\n";
  return text;
}

void ExpectNoSecretOnTheBoard(const HostFixture& fx) {
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fx.root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    ExpectNoSecret(e.path().string(), fx.Read(e.path().string()));
  }
  EXPECT_GT(files, 20);
  ASSERT_EQ(fx.MailRuns(), 1);
  for (const std::string& arg : fx.MailArgs(1)) ExpectNoSecret("mail argument", arg);
}

TEST(Secrets, ARemoteCallLeavesThePasswordNowhere) {
  HostFixture fx;
  test::MailingBoard(fx);
  const test::BbsFiles start = test::ReadBbs(fx);
  FaultDoor d;
  test::SuccessfulCall(d.line, 0.5, kSecret);
  ASSERT_EQ(d.Run(fx), 0);
  ASSERT_EQ(test::ReadBbs(fx), test::VerifiedBbs(fx, start)) << "the call did not go through";
  ExpectNoSecretOnTheBoard(fx);
  ExpectNoSecret("local transcript", d.console.transcript());
  ExpectNoSecret("caller's bytes", d.line.caller().raw);
  ExpectNoSecret("caller's screen", ScreenText(d.line.caller().screen));
  ASSERT_NE(d.line.callee(), nullptr);
  ExpectNoSecret("callee's bytes", d.line.callee()->raw);
  ExpectNoSecret("callee's screen", ScreenText(d.line.callee()->screen));
  // Each typed character showed as one mask, to both.
  EXPECT_NE(Plain(d.line.caller().raw).find(std::string(kSecret.size(), kMaskChar)),
            std::string::npos);
  EXPECT_NE(Plain(d.line.callee()->raw).find(std::string(kSecret.size(), kMaskChar)),
            std::string::npos);
}

TEST(Secrets, ALocalCallLeavesThePasswordNowhere) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  test::MailingBoard(fx);
  const test::BbsFiles start = test::ReadBbs(fx);
  FaultDoor d;
  test::SuccessfulLocalCall(d.console, kSecret);
  ASSERT_EQ(d.Run(fx), 0);
  ASSERT_EQ(test::ReadBbs(fx), test::VerifiedBbs(fx, start)) << "the call did not go through";
  ExpectNoSecretOnTheBoard(fx);
  ExpectNoSecret("local transcript", d.console.transcript());
  ExpectNoSecret("local screen", ScreenText(d.console.screen()));
  EXPECT_TRUE(d.line.sent.empty());
}

}  // namespace
}  // namespace vl
