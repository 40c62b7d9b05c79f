#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/callback/stages.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

void Prepare(DoorHarness& h, const HostFixture& fx, bool localMode) {
  test::ReadyForStage(h.session, fx, {.local = localMode});
}

std::string Masks(const std::string& typed) {
  return "\x1b[1;37m" + std::string(typed.size(), '*') + " \r\n";
}

// What the caller receives for one round of the two entries.
std::string Round(const std::string& first, const std::string& second) {
  return "\x1b[1;33mPASS screen\x1b[0m\r\n\x1b[1;37m" + std::string(33, ' ') +
         "PW: " + Masks(first) + "\x1b[0;37m Please type again for verification: " + Masks(second);
}

const std::string kMismatch = " \r\n \r\n\x1b[1;32m" + std::string(25, ' ') +
                              "PASSWORDS DID NOT MATCH!!\r\n \r\n \r\n\x1b[1;34mPlease press "
                              "\x1b[0;31m[SPACE]" +
                              std::string(22, '\b') + std::string(20, ' ');

TEST(EnterCallbackPassword, EntriesCompareWithOnlyAToZFolded) {
  struct Case {
    const char* what;
    std::string first, second;
    bool match;
  };
  const Case cases[] = {
      {"mixed case against upper case", "SeCret pw", "SECRET PW", true},
      {"both empty", "", "", true},
      {"digits and signs", "12-34_!", "12-34_!", true},
      {"different letters", "abc", "abd", false},
      {"leading blank counts", " abc", "abc", false},
      {"trailing blank counts", "abc", "abc ", false},
      {"CP437 accented a: small against capital", "\x84", "\x8E", false},
      {"CP437 accented a, same", "x\x84", "X\x84", true},
      {"one empty", "a", "", false},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, 0);
    h.line.When("PW: ", c.first + "\r");
    h.line.When("verification: ", c.second + "\r");
    if (!c.match) {
      h.line.When("[SPACE]", "x\r ");  // only the space bar ends the pause
      h.line.When("PW: ", "Again\r");
      h.line.When("verification: ", "aGAIN\r");
    }
    EXPECT_EQ(RunStage(h.session, Stage::kEnterCallbackPassword), Stage::kDialBack) << c.what;
    EXPECT_EQ(h.session.call().callbackPassword, c.match ? c.first : "Again") << c.what;
    std::string expected = Round(c.first, c.second);
    if (!c.match) expected += kMismatch + Round("Again", "aGAIN");
    EXPECT_EQ(h.line.caller().raw, expected) << c.what;
  }
}

TEST(EnterCallbackPassword, LocalScreenShowsPromptsAndMasks) {
  HostFixture fx;
  DoorHarness h;
  Prepare(h, fx, 1);
  h.console.When("PW: ", "one\r");
  h.console.When("verification: ", "two\r");
  h.console.When("[SPACE]", " ");
  h.console.When("PW: ", "ok\r");
  h.console.When("verification: ", "OK\r");
  EXPECT_EQ(RunStage(h.session, Stage::kEnterCallbackPassword), Stage::kDialBack);
  EXPECT_EQ(h.session.call().callbackPassword, "ok");
  EXPECT_TRUE(h.line.sent.empty()) << "a local session sends nothing";
  Screen& local = h.local();
  EXPECT_EQ(local.RowTrimmed(1), "PASS screen");
  EXPECT_EQ(local.RowTrimmed(2), std::string(33, ' ') + "PW: ***");
  EXPECT_EQ(local.RowTrimmed(3), " Please type again for verification: ***");
  EXPECT_EQ(local.RowTrimmed(6), std::string(25, ' ') + "PASSWORDS DID NOT MATCH!!");
  EXPECT_EQ(local.At(6, 26).attr, 0x0A);
  // The pause prompt is blanked; PASS comes again where it ended.
  EXPECT_EQ(local.RowTrimmed(9), std::string(20, ' ') + "PASS screen");
  EXPECT_EQ(local.At(2, 34).attr, 0x0F);
  EXPECT_EQ(local.At(3, 2).attr, 0x07);
}

TEST(EnterCallbackPassword, ThePasswordReachesNoScreenAndNoFile) {
  const std::string secret = "Sw0rdf1sh";
  for (bool localMode : {false, true}) {
    HostFixture fx;
    DoorHarness h;
    Prepare(h, fx, localMode);
    std::string keys = secret + "\r";
    if (localMode) {
      h.console.When("PW: ", keys);
      h.console.When("verification: ", keys);
    } else {
      h.line.When("PW: ", keys);
      h.line.When("verification: ", keys);
    }
    EXPECT_EQ(RunStage(h.session, Stage::kEnterCallbackPassword), Stage::kDialBack);
    EXPECT_EQ(h.session.call().callbackPassword, secret);
    EXPECT_EQ(h.line.caller().raw.find(secret), std::string::npos) << localMode;
    EXPECT_EQ(h.console.transcript().find(secret), std::string::npos) << localMode;
    EXPECT_NE(h.console.transcript().find(std::string(secret.size(), '*')), std::string::npos);
    for (const auto& e : std::filesystem::recursive_directory_iterator(fx.root)) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(fx.Read(e.path().string()).find(secret), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace vl
