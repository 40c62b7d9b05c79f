/*
 * Runs the door's callback-password and account-upgrade stages against a scripted caller, then
 * checks the bytes sent to that caller and the bytes left in USER.SL2, CONFIG.SL2 and VERIFY.SL2.
 * The tests share one pattern: settings in fx.host and fx.door are changed first, Start() begins
 * the session, replies are scripted on line(), and RunStage or RunFrom does the work. RunStage
 * yields the next stage, while RunFrom carries on to the door's ending. The contents in
 * startUsers, startConfig and startVerify are the baseline for telling which files changed, so
 * edits made after Start() are built on copies of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/lists/expiry.h"
#include "platform/files.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::CallbackTest;
using test::Count;
using test::Ending;
using Why = DoorEnd::Why;

const std::string kPrompt = "\x1b[1;37m" + std::string(33, ' ') + "PW: ";
// Ends with a blank line and no prompt of its own, so kMismatch + kPrompt matches only a miss with
// nothing between it and the next prompt.
const std::string kMismatch =
    " \r\n\x1b[1;32m" + std::string(25, ' ') + "PASSWORDS DID NOT MATCH!!\r\n \r\n";

class UpgradeTest : public CallbackTest {
 protected:
  // Record 2 (the caller's) in USER.SL2 as a byte text, and its offset.
  static constexpr size_t kCallerRecord = 256 + 140;
  // Takes 256 bytes from offset 396. A file shorter than that offset makes substr throw, so a
  // truncated USER.SL2 fails the test rather than comparing as empty.
  std::string CallerRecord(const std::string& users) { return users.substr(kCallerRecord, 256); }
  // Reads fx.host and fx.door at the time of the call, so the settings must still be those the run
  // used. The expected record builds on the record passed in, which lets a test start from an
  // edited one.
  std::string Upgraded(const std::string& record, ExpiryDate e) {
    return test::UpgradedRecord(record, fx.host, fx.door, e);
  }
  // Must come before Start(), like the other settings. The tests that compare a whole record
  // through Upgraded() call it first.
  void SetDefaults() {
    fx.door.fileListFormat = 2;
    fx.door.subboardDisposition = 1;
    fx.door.mailDisposition = 1;
  }
};

TEST_F(UpgradeTest, PasswordCheckGivesThreeTriesWithoutAPause) {
  struct Case {
    std::string password;
    std::vector<std::string> typed;
    Stage next;
  };
  // Blanks count: "Secret " and " Secret" are misses, so entries are not trimmed. An empty
  // password is matched by a bare Enter.
  const Case cases[] = {
      {"Secret", {"Secret"}, Stage::kUpgradeAccount},
      {"Secret", {"SECRET"}, Stage::kUpgradeAccount},
      {"Secret", {"secret"}, Stage::kUpgradeAccount},
      {"", {""}, Stage::kUpgradeAccount},
      {"Secret", {"Secret ", " Secret", "SECRETS"}, Stage::kFinalHangUp},
      {"Secret", {"nope", "Secre", "sEcReT"}, Stage::kUpgradeAccount},
      {"Secret", {"a", "b", "c"}, Stage::kFinalHangUp},
      // Only a-z fold: e-acute (130) and E-acute (144) differ.
      {"caf\x82", {"CAF\x82"}, Stage::kUpgradeAccount},
      {"caf\x82", {"CAF\x90", "caf\x90", "CAFE"}, Stage::kFinalHangUp},
  };
  for (const Case& c : cases) {
    Start();
    s().call().callbackPassword = c.password;
    // Each reply waits for its own prompt, so three entries are typed at three prompts rather than
    // all at once.
    for (const std::string& t : c.typed) line().When("PW: ", t + "\r");
    EXPECT_EQ(RunStage(s(), Stage::kCheckCallbackPassword), c.next) << c.password;
    EXPECT_EQ(s().call().callbackPassword, "") << "not kept once checked";
    const std::string& raw = line().caller().raw;
    // When the stage goes on to the upgrade, the last entry matched and only those before it
    // missed: "nope", "Secre", "sEcReT" gives 3 - 1 = 2. Otherwise all three tries missed.
    size_t misses = c.next == Stage::kUpgradeAccount ? c.typed.size() - 1 : 3;
    // Also proves that a third miss brings no fourth prompt.
    EXPECT_EQ(Count(raw, kPrompt), c.typed.size()) << c.password;
    EXPECT_EQ(Count(raw, "PASSWORDS DID NOT MATCH!!"), misses) << c.password;
    // A miss is followed at once by the next prompt.
    if (misses > 0 && c.next == Stage::kUpgradeAccount) {
      EXPECT_EQ(Count(raw, kMismatch + kPrompt), misses) << c.password;
    }
    // The entries never show: one mask character each.
    for (const std::string& t : c.typed) {
      // An empty entry would be found at position 0 of any text, and one letter could turn up in
      // unrelated output, so only longer entries can show a leak.
      if (t.size() >= 3) {
        EXPECT_EQ(raw.find(t), std::string::npos) << t;
      }
    }
  }
}

TEST_F(UpgradeTest, ExpiryByUpgradeExpiryDays) {
  struct Case {
    int16_t days;
    ExpiryDate expected;
  };
  // Zero days stores an all-zero date, while a negative count leaves the date alone. The two must
  // not be merged into one "no expiry" case.
  const Case cases[] = {
      {30, {95, 1, 15}},
      {0, {0, 0, 0}},
      {-5, {94, 6, 1}},  // as the record held it
      {365, {95, 12, 20}},
  };
  for (const Case& c : cases) {
    SetDefaults();
    // The field is signed 16-bit, low byte first, so -5 goes in as FB FF.
    PutI16(fx.host.bytes, HostConfig::kUpgradeExpiryDays, c.days);
    Start();
    // The summary waits for this key; the run reaches its normal end only once the pause is
    // answered.
    line().When("[SPACE]", " ");
    Ending e = RunFrom(Stage::kUpgradeAccount);
    EXPECT_EQ(e.why, Why::kNormal) << c.days;
    std::string users = fx.Read(fx.HostFile("USER.SL2"));
    EXPECT_EQ(CallerRecord(users), Upgraded(CallerRecord(startUsers), c.expected)) << c.days;
    // Nothing else in USER.SL2 moves.
    EXPECT_EQ(users.substr(0, kCallerRecord), startUsers.substr(0, kCallerRecord)) << c.days;
    EXPECT_EQ(users.substr(kCallerRecord + 256), startUsers.substr(kCallerRecord + 256)) << c.days;
  }
}

TEST_F(UpgradeTest, DaySumOverflowFailsBeforeAnythingIsWritten) {
  fx.door.generateSysopMail = 1;
  // 32767 is the largest value the field can hold, so a 16-bit sum with even one more day
  // overflows.
  PutI16(fx.host.bytes, HostConfig::kUpgradeExpiryDays, 32767);
  Start();
  // No reply to the pause is scripted, because the run has to fail before the summary appears.
  // Mail is switched on to show that the failure comes ahead of that step too.
  Ending e = RunFrom(Stage::kUpgradeAccount);
  EXPECT_EQ(e.why, Why::kFatal);
  EXPECT_EQ(e.failure, 6);
  ExpectFilesUntouched();
  EXPECT_EQ(line().caller().raw.find("VERIFY screen"), std::string::npos);
}

TEST_F(UpgradeTest, WorksOnTheRecordAsItIsOnDiskAndWritesBackTheHostRecordAsRead) {
  SetDefaults();
  Start();
  // The host changes both files while the door runs.
  std::string users = startUsers;
  // These two bytes lie inside the caller's record. They must survive the upgrade, which shows
  // that the record is read again from disk and not taken from a copy made at the start.
  users[kCallerRecord + 50] = 'Z';
  users[kCallerRecord + 100] = 'Y';
  fx.Write(fx.HostFile("USER.SL2"), users);
  std::string config = startConfig;
  config[1000] = 'Q';
  fx.Write(fx.HostFile("CONFIG.SL2"), config);
  line().When("[SPACE]", " ");
  EXPECT_EQ(RunFrom(Stage::kUpgradeAccount).why, Why::kNormal);
  EXPECT_EQ(CallerRecord(fx.Read(fx.HostFile("USER.SL2"))),
            Upgraded(CallerRecord(users), {95, 1, 15}));
  // The expectation starts from the old contents, without the 'Q': the host record is written back
  // whole as first read, so the outside change to byte 1000 is lost. Only the time limit at 695
  // differs, 60 being stored as 3C 00.
  std::string expected = startConfig;
  test::PutLe16(expected, 695, 60);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), expected);
}

TEST_F(UpgradeTest, SummaryShowsTheNewValues) {
  struct Case {
    int16_t timeLimit, access, access2;
    uint8_t ratio;
    std::string time, security, ratioText;
  };
  // The second row shows the signedness of each value: time and access levels print with a minus
  // sign, while a ratio byte of 255 prints as 255 and not -1.
  const Case cases[] = {
      {60, 10, 5, 3, "60 minutes", "10/5", "1:3"},
      {-5, 0, -1, 255, "-5 minutes", "0/-1", "1:255"},
  };
  for (const Case& c : cases) {
    AccountProfile p = fx.host.UpgradeProfile();
    p.timeLimit = c.timeLimit;
    p.accessLevel = c.access;
    p.accessLevel2 = c.access2;
    p.ulDlRatio = c.ratio;
    p.Encode(fx.host.bytes, HostConfig::kUpgradeProfile);
    Start();
    line().When("[SPACE]", " ");
    EXPECT_EQ(RunFrom(Stage::kUpgradeAccount).why, Why::kNormal);
    const std::string label = "\x1b[0;35m" + std::string(26, ' ');
    const std::string expected =
        "VERIFY screen\x1b[0m\r\n \r\n \r\n" + label + "Time ----------- \x1b[1;35m" + c.time +
        "\r\n" + label + "Security ------- \x1b[1;35m" + c.security + "\r\n" + label +
        "UL/DL Ratio ---- \x1b[1;35m" + c.ratioText + "\r\n \r\n" + "\x1b[1;34mPlease press ";
    // Searching for one unbroken text checks the order, colours and blank lines together.
    EXPECT_NE(line().caller().raw.find(expected), std::string::npos) << c.time;
    // Then the pause is erased and both screens cleared.
    const std::string end = std::string(22, '\b') + std::string(20, ' ') + "\x1b[2J\r\n";
    // Compares the last 48 bytes, so nothing may be sent after the screens are cleared.
    EXPECT_EQ(line().caller().raw.substr(line().caller().raw.size() - end.size()), end);
    // The new time limit also reaches CONFIG.SL2, low byte first: -5 is FB FF.
    EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")).substr(695, 2),
              std::string({static_cast<char>(c.timeLimit & 0xFF),
                           static_cast<char>((c.timeLimit >> 8) & 0xFF)}));
  }
}

TEST_F(UpgradeTest, MailOnlyWhenGenerateSysopMailIsOne) {
  // 2 and 255 are there to show that the test is for exactly 1, not for any nonzero byte.
  for (uint8_t flag : std::initializer_list<uint8_t>{0, 1, 2, 255}) {
    fx.door.generateSysopMail = flag;
    Start();
    line().When("[SPACE]", " ");
    EXPECT_EQ(RunFrom(Stage::kUpgradeAccount).why, Why::kNormal);
    EXPECT_EQ(fx.MailRuns(), flag == 1 ? 1 : 0) << int{flag};
    EXPECT_FALSE(fx.Exists("TEMP.TXT"));
    // Clears the trace of the mail run, so that flag 2 can expect 0 right after flag 1 gave 1.
    fx.Remove(fx.root + "mail/1.args");
  }
}

TEST_F(UpgradeTest, UserNumberOutOfRangeChangesOnlyTheOtherFiles) {
  // Three records and a spare in the file: the range rule accepts up to 3.
  PutI32(fx.host.bytes, HostConfig::kUserNumber, 4);
  Start();
  line().When("[SPACE]", " ");
  // An unusable user number is not an error: the run skips USER.SL2 and still ends normally, with
  // the other files written and the summary shown.
  EXPECT_EQ(RunFrom(Stage::kUpgradeAccount).why, Why::kNormal);
  EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), startUsers);
  std::string config = startConfig;
  test::PutLe16(config, 695, 60);
  EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), config);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----\r\n");
  EXPECT_NE(line().caller().raw.find("Security ------- \x1b[1;35m10/5\r\n"), std::string::npos);
}

TEST_F(UpgradeTest, CallerWhoHangsUpMidwayLeavesTheStepsDoneDone) {
  struct Case {
    const char* what;
    std::string afterWriteOf;  // "" : at the pause after the summary
    bool user, host, verify, verifyScreen;
  };
  // The flags turn true one column at a time, which fixes the order of the steps: USER.SL2,
  // CONFIG.SL2, VERIFY.SL2, then the summary. Reordering the writes breaks these rows.
  const Case cases[] = {
      {"after USER.SL2", "USER.SL2", true, false, false, false},
      {"after CONFIG.SL2", "CONFIG.SL2", true, true, false, false},
      {"after VERIFY.SL2", "VERIFY.SL2", true, true, true, false},
      {"at the pause", "", true, true, true, true},
  };
  for (const Case& c : cases) {
    fx.door.generateSysopMail = 1;
    Start();
    bool fired = false;
    if (c.afterWriteOf.empty()) {
      line().HangUpWhen("[SPACE]", 0.5);
    } else {
      // The line drops while the file is written; the next step boundary
      // notices.
      SetFaultHook([&](std::string_view op, std::string_view path) {
        if (!fired && op == "write" && path.ends_with(c.afterWriteOf)) {
          fired = true;
          line().HangUp();
          h->clock.Advance(1.0);
        }
        return 0;
      });
    }
    Ending e = RunFrom(Stage::kUpgradeAccount);
    // The hook refers to this iteration's locals, so it must be gone before they are, and before
    // the files are restored below.
    SetFaultHook(nullptr);
    EXPECT_EQ(e.why, Why::kCarrierLost) << c.what;
    EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")) != startUsers, c.user) << c.what;
    EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")) != startConfig, c.host) << c.what;
    EXPECT_EQ(fx.Read("VERIFY.SL2") != startVerify, c.verify) << c.what;
    EXPECT_EQ(line().sent.find("VERIFY screen") != std::string::npos, c.verifyScreen) << c.what;
    // Mail is enabled but comes after the pause, so even the last case sends none.
    EXPECT_EQ(fx.MailRuns(), 0) << c.what;
    // Restore the files for the next case.
    fx.Write(fx.HostFile("USER.SL2"), startUsers);
    fx.Write(fx.HostFile("CONFIG.SL2"), startConfig);
    fx.Write("VERIFY.SL2", startVerify);
  }
}

TEST_F(UpgradeTest, ThreeMissesHangUpAndWriteNothing) {
  fx.door.generateSysopMail = 1;
  Start();
  for (const char* t : {"one", "two", "three"}) line().When("PW: ", std::string(t) + "\r");
  // Follows the stages on past the third miss, where the first test stops at the stage the check
  // returned.
  Ending e = RunFrom(Stage::kCheckCallbackPassword);
  // The modem drops the line on DTR; the watch ends the door.
  EXPECT_EQ(e.why, Why::kCarrierLost);
  EXPECT_EQ(Count(line().caller().raw, "PASSWORDS DID NOT MATCH!!"), 3u);
  EXPECT_EQ(line().dtrDrops, 1);
  ExpectFilesUntouched();
}

}  // namespace
}  // namespace vl
