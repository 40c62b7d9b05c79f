// The callback limits on the simulated line and the virtual clock: a number
// or a user refused at screening until exactly the end of the period, the
// dial-backs counted and their outcomes noted across calls, a node that
// came first, and a history file that is missing, torn, a link, a
// directory, unreadable, locked or on a full disk.
#include "door/callback/limits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/limits/history_file.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

constexpr int64_t kDay = 86400;
const std::string kPause = "\x1b[1;34mPlease press \x1b[0;31m[SPACE]";

// A record of the history, made `ago` seconds before `now`.
struct Past {
  int64_t ago;
  std::string number = "5551234";
  DialOutcome outcome = DialOutcome::kNoAnswer;
  int32_t user = 2;
  std::string name = "JOHN DOE";
};

std::string PastBytes(const std::vector<Past>& past, int64_t now, uint64_t firstId = 100) {
  std::string bytes;
  uint64_t id = firstId;
  for (const Past& p : past) {
    HistoryBytes b = EncodeRecord({id++, now - p.ago, p.number, p.outcome, p.user, p.name});
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

std::vector<HistoryRecord> Records(const HostFixture& fx) {
  std::string bytes = fx.Read(kHistoryFile);
  return DecodeHistory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .records;
}

LimitSettings Limits(const char* dial, const char* caller = "", bool mail = false) {
  LimitSettings l;
  if (*dial) l.dial = ParseLimit(dial);
  if (*caller) l.caller = ParseLimit(caller);
  l.mail = mail;
  return l;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// The settings file holding `text` while it lives, as main loads it.
struct SettingsHolding {
  explicit SettingsHolding(const std::string& text) {
    SetSettings(Settings::Parse(text, kSettingsFile, {}));
  }
  ~SettingsHolding() { SetSettings(Settings()); }
};

// Counts every operation the door makes on VOUCHLN.HIS.
struct HistoryOps {
  HistoryOps() {
    SetFaultHook([this](std::string_view, std::string_view path) {
      if (path.ends_with(kHistoryFile)) ++ops;
      return 0;
    });
  }
  ~HistoryOps() { SetFaultHook(nullptr); }
  int ops = 0;
};

// The dial-back's stages from the disconnect question on, up to the password
// check after the callback, or wherever the chain leaves them first.
Stage DialBackStages(Session& s) {
  Stage at = RunStage(s, Stage::kDialBack);
  while (at == Stage::kHangUpAndDialBack || at == Stage::kGreetCallee) at = RunStage(s, at);
  return at;
}

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&log); }
  void TearDown() override {
    SetLogSink(nullptr);
    SetFaultHook(nullptr);
  }

  // A remote ANSI caller as start-up leaves them, on a board with `limits`.
  std::unique_ptr<DoorHarness> Ready(const LimitSettings& limits, double timeOfDay = 12 * 3600.0,
                                     Date date = {12, 15, 1994},
                                     const std::string& digits = "4165551234") {
    auto h = std::make_unique<DoorHarness>(timeOfDay, date);
    test::ReadyForStage(h->session, fx, {.digits = digits});
    h->session.call().host = fx.host;
    h->session.call().limits = limits;
    // A test that waits for what never comes ends at the caller's time limit.
    h->session.EnableWatch();
    return h;
  }

  // The number composed as screening leaves it, for a stage after it.
  static void Screened(Session& s) { s.call().phone = {"416", "5551234", "555", 416}; }

  std::string Warnings() const {
    std::string all;
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.levels[i] == LogLevel::kWarning) all += log.lines[i] + "\n";
    return all;
  }

  HostFixture fx;
  RecordingSink log;
};

TEST_F(LimitsTest, ScreeningRefusesUntilExactlyThePeriodsEnd) {
  using enum DialOutcome;
  struct Case {
    const char* what;
    LimitSettings limits;
    std::vector<Past> past;
    bool refused;
    std::string logged;  // a part of the refusal's log line
  };
  const Case cases[] = {
      {"dial: two of three", Limits("3 per 24h"), {{kDay - 1}, {100}}, false, ""},
      {"dial: three of three, the oldest a second from its end",
       Limits("3 per 24h"),
       {{kDay - 1}, {100}, {50}},
       true,
       "number 416-555-1234 refused: dial limit 3 per 24h reached for 5551234 (3 dial-backs) "
       "until 12-15-1994 12:00:01"},
      {"dial: the oldest ends now", Limits("3 per 24h"), {{kDay}, {100}, {50}}, false, ""},
      {"dial: other numbers", Limits("1 per 24h"), {{10, "5551235"}, {10, "5554321"}}, false, ""},
      {"dial: any caller's",
       Limits("2 per 10m"),
       {{599, "5551234", kNoAnswer, 7, "Mary Smith"}, {10, "5551234", kWrongPassword, 3, "X"}},
       true,
       "dial limit 2 per 10m reached for 5551234 (2 dial-backs) until 12-15-1994 12:00:01"},
      {"caller: two unverified, the oldest a second from its end",
       Limits("", "2 per 7d"),
       {{7 * kDay - 1, "5550001"}, {60, "5550002", kWrongPassword}},
       true,
       "number 416-555-1234 refused: caller limit 2 per 7d reached for user 2 \"JOHN DOE\" (2 "
       "unverified dial-backs) until 12-15-1994 12:00:01"},
      {"caller: the oldest ends now",
       Limits("", "2 per 7d"),
       {{7 * kDay, "5550001"}, {60, "5550002"}},
       false,
       ""},
      {"caller: a number verified in between",
       Limits("", "2 per 7d"),
       {{3000, "5550001"}, {2000, "5550002", kVerified}},
       false,
       ""},
      {"caller: another user of the same number",
       Limits("", "1 per 7d"),
       {{60, "5550001", kNoAnswer, 3, "JOHN DOE"}},
       false,
       ""},
      {"both at once",
       Limits("2 per 24h", "2 per 7d"),
       {{3600}, {60}},
       true,
       "dial limit 2 per 24h reached for 5551234 (2 dial-backs) until 12-16-1994 11:00:00; "
       "caller limit 2 per 7d reached for user 2 \"JOHN DOE\" (2 unverified dial-backs) until "
       "12-22-1994 11:00:00"},
      {"both set, the dial limit alone reached",
       Limits("1 per 24h", "5 per 7d"),
       {{60, "5551234", kNoAnswer, 9, "SOMEONE"}},
       true,
       "dial limit 1 per 24h reached for 5551234 (1 dial-backs) until 12-16-1994 11:59:00"},
  };
  for (const Case& c : cases) {
    auto h = Ready(c.limits);
    h->line.When("[SPACE]", " ");
    fx.Write(kHistoryFile, PastBytes(c.past, h->clock.UnixTime()));
    log.lines.clear();
    log.levels.clear();
    Stage next = RunStage(h->session, Stage::kScreenNumber);
    const std::string& got = h->line.caller().raw;
    if (c.refused) {
      EXPECT_EQ(next, Stage::kAskToContinue) << c.what;
      EXPECT_NE(got.find(std::string(kLimitLine) + "\r\n \r\n" + kPause), std::string::npos)
          << c.what << ": " << got;
      EXPECT_NE(Warnings().find(c.logged), std::string::npos)
          << c.what << ": " << Joined(log.lines);
      EXPECT_EQ(h->session.call().ending, Ending::kLimitReached) << c.what;
    } else {
      EXPECT_EQ(next, Stage::kEnterCallbackPassword) << c.what;
      EXPECT_EQ(got.find(kLimitLine), std::string::npos) << c.what;
      EXPECT_EQ(Warnings(), "") << c.what;
    }
    EXPECT_EQ(fx.MailRuns(), 0) << c.what;
  }
}

// The lists decide first; the history is not even read for a number they
// refuse.
TEST_F(LimitsTest, TheListsComeFirst) {
  struct Case {
    const char* what;
    const char* digits;
    const char* bad;
    const char* verify;
    Stage next;
    const char* shown;
  };
  const Case cases[] = {
      {"long distance", "4175551234", "", "", Stage::kAskToContinue, "LONG screen"},
      {"on the bad list", "4165551234", "5551234\r\n", "", Stage::kEndDoor, "BADNUM screen"},
      {"already verified", "4165551234", "", "5551234\r\n  ^-----JOHN DOE\r\n",
       Stage::kAskToContinue, "DUPE screen"},
  };
  for (const Case& c : cases) {
    auto h = Ready(Limits("1 per 24h", "1 per 7d"), 12 * 3600.0, {12, 15, 1994}, c.digits);
    h->line.When("[SPACE]", " ");
    fx.Write(kHistoryFile, PastBytes({{60}}, h->clock.UnixTime()));
    fx.Write("BADNUM.SL2", c.bad);
    fx.Write("VERIFY.SL2", c.verify);
    HistoryOps watch;
    EXPECT_EQ(RunStage(h->session, Stage::kScreenNumber), c.next) << c.what;
    EXPECT_NE(h->line.caller().raw.find(c.shown), std::string::npos) << c.what;
    EXPECT_EQ(h->line.caller().raw.find(kLimitLine), std::string::npos) << c.what;
    EXPECT_EQ(watch.ops, 0) << c.what;
  }
}

TEST_F(LimitsTest, TheSysopsLimitScreenOrTheDoorsOwnLine) {
  struct Case {
    const char* what;
    bool ansi;
    bool local;
    std::vector<std::pair<std::string, std::string>> files;
    std::string seen;  // on the caller's side, or the local screen's text when local
  };
  const Case cases[] = {
      {"LIMIT.ANS",
       true,
       false,
       {{"LIMIT.ANS", "\x1b[1;31mNot now\x1b[0m\r\n"}},
       "\x1b[1;31mNot now\x1b[0m\r\n \r\n" + kPause},
      {"LIMIT.TXT without ANSI",
       false,
       false,
       {{"LIMIT.TXT", "Not now, plain\r\n"}},
       "Not now, plain\r\n \r\n"},
      {"only LIMIT.TXT for an ANSI caller",
       true,
       false,
       {{"LIMIT.TXT", "Not now, plain\r\n"}},
       std::string(kLimitLine) + "\r\n \r\n"},
      {"none", false, false, {}, std::string(kLimitLine) + "\r\n \r\n"},
      {"none, local", false, true, {}, std::string(kLimitLine)},
      {"LIMIT.TXT, local",
       false,
       true,
       {{"LIMIT.TXT", "Local limit text\r\n"}},
       "Local limit text"},
  };
  for (const Case& c : cases) {
    fx.Remove("LIMIT.ANS");
    fx.Remove("LIMIT.TXT");
    for (const auto& [name, bytes] : c.files) fx.Write(name, bytes);
    auto h = std::make_unique<DoorHarness>();
    test::ReadyForStage(h->session, fx, {.local = c.local});
    h->session.call().host = fx.host;
    h->session.call().ansiMode = c.ansi;
    h->session.call().limits = Limits("1 per 24h");
    h->line.When("[SPACE]", " ");
    h->console.When("[SPACE]", " ");
    fx.Write(kHistoryFile, PastBytes({{60}}, h->clock.UnixTime()));
    EXPECT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kAskToContinue) << c.what;
    if (c.local) {
      EXPECT_NE(h->console.transcript().find(c.seen), std::string::npos)
          << c.what << ": " << h->console.transcript();
      EXPECT_EQ(h->console.transcript().find("File not found"), std::string::npos) << c.what;
    } else {
      EXPECT_NE(h->line.caller().raw.find(c.seen), std::string::npos)
          << c.what << ": " << h->line.caller().raw;
    }
  }
}

TEST_F(LimitsTest, TheSysopIsMailedOnlyWhenAsked) {
  test::MailingBoard(fx);
  for (bool mail : {false, true}) {
    auto h = Ready(Limits("2 per 24h", "2 per 7d", mail));
    h->line.When("[SPACE]", " ");
    fx.Write(kHistoryFile, PastBytes({{3600}, {60}}, h->clock.UnixTime()));
    EXPECT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kAskToContinue);
    if (!mail) {
      EXPECT_EQ(fx.MailRuns(), 0);
      continue;
    }
    ASSERT_EQ(fx.MailRuns(), 1);
    EXPECT_EQ(fx.MailText(1),
              "\r\n"
              "\\rdJOHN DOE\\no was refused a callback: too many of late!\r\n"
              "\r\n"
              "\\lcPhone:   \\no555-1234\r\n"
              "\\lcLimit:   \\nodial limit 2 per 24h, until 12-16-1994 11:00:00\r\n"
              "\\lcLimit:   \\nocaller limit 2 per 7d, until 12-22-1994 11:00:00\r\n"
              "\\lcTime:    \\no12:00:00\r\n"
              "\\lcDate:    \\no12-15-1994\r\n"
              "\r\n"
              "\r\n"
              "\\grForwarded via \\lgVouchline v0.09\\wh By Tessavar\r\n");
    // The mail comes before the pause, as for a refused number.
    const std::string& got = h->line.caller().raw;
    EXPECT_NE(got.find(kPause), std::string::npos);
    EXPECT_NE(Joined(log.lines).find("limit mail to \"SYSOP\": SLMAIL exit status 0"),
              std::string::npos)
        << Joined(log.lines);
  }
}

// The dial-back is counted at the moment the caller says to go on, under
// the lock; its outcome follows it into the record.
TEST_F(LimitsTest, EachDialBackIsRecordedWithItsOutcome) {
  struct Case {
    const char* what;
    bool answers;
    std::vector<std::pair<std::string, std::string>> callee;
    bool hangsUpInTheCheck;
    DialOutcome outcome;
  };
  using enum DialOutcome;
  const Case cases[] = {
      {"no answer", false, {}, false, kNoAnswer},
      {"verified", true, {{"PW: ", "SECRET\r"}, {"[SPACE]", " "}}, false, kVerified},
      {"three wrong passwords",
       true,
       {{"PW: ", "x\r"}, {"PW: ", "y\r"}, {"PW: ", "z\r"}},
       false,
       kWrongPassword},
      {"hung up in the password check", true, {}, true, kUnderWay},
  };
  for (const Case& c : cases) {
    fx.Remove(kHistoryFile);
    fx.Write("VERIFY.SL2", "");
    SettingsHolding held("dial limit = 3 per 24h\ncaller limit = 5 per 7d\n");
    DoorHarness h;
    h.line.When("continue? ", "y");
    h.line.When("(", "4165551234\r");
    h.line.When("PW: ", "Secret\r");
    h.line.When("verification: ", "Secret\r");
    h.line.When("go on? ", "y", 2.5);
    if (c.answers) {
      h.line.SetCallee("5551234", {true, 6, c.hangsUpInTheCheck ? 5.0 : -1, c.callee});
    }
    const int64_t start = h.clock.UnixTime();
    EXPECT_EQ(h.Run(fx), 0) << c.what;
    std::vector<HistoryRecord> got = Records(fx);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_NE(got[0].id, 0u);
    // Taken just before "Disconnecting...", with no time between.
    double disconnecting = -1;
    for (size_t i = 0; i < h.line.sends.size(); ++i)
      if (h.line.sends[i].find("Disconnecting...") != std::string::npos)
        disconnecting = h.line.sendTimes[i];
    ASSERT_GT(disconnecting, 0) << c.what;
    EXPECT_EQ(got[0].time, start + static_cast<int64_t>(disconnecting)) << c.what;
    EXPECT_EQ(got[0].number, "5551234") << c.what;
    EXPECT_EQ(got[0].userNumber, 2) << c.what;
    EXPECT_EQ(got[0].userName, "JOHN DOE") << c.what;
    EXPECT_EQ(got[0].outcome, c.outcome) << c.what;
    // Nothing of the password, in any case.
    const std::string raw = fx.Read(kHistoryFile);
    for (const char* secret : {"Secret", "SECRET", "secret"})
      EXPECT_EQ(raw.find(secret), std::string::npos) << c.what;
  }
}

// One whole call of JOHN DOE for `digits`, starting at `timeOfDay` of
// `date`; the callee of 5551234 (and any other number) never answers unless
// `answer` says how.
struct CallResult {
  int dials = 0;
  bool sawLimit = false;
  std::string log;
};

class AcrossCalls : public LimitsTest {
 protected:
  // `refused`: the caller expects LIMIT, pauses and then leaves at the
  // opening question; otherwise they go on to the dial-back.
  CallResult Call(const std::string& settings, double timeOfDay, Date date,
                  const std::string& digits, bool refused,
                  std::vector<std::pair<std::string, std::string>> answer = {}) {
    SettingsHolding held(settings);
    DoorHarness h(timeOfDay, date);
    log.lines.clear();
    log.levels.clear();
    h.line.When("continue? ", "y");
    h.line.When("(", digits + "\r");
    if (refused) {
      h.line.When("[SPACE]", " ");
      h.line.When("continue? ", "n");
    } else {
      h.line.When("PW: ", "Secret\r");
      h.line.When("verification: ", "Secret\r");
      h.line.When("go on? ", "y");
    }
    if (!answer.empty()) h.line.SetCallee(digits.substr(3), {true, 6, -1, answer});
    EXPECT_EQ(h.Run(fx), 0);
    CallResult r{h.line.dials, h.line.caller().raw.find(kLimitLine) != std::string::npos,
                 Joined(log.lines)};
    EXPECT_EQ(r.sawLimit, refused) << r.log;
    EXPECT_EQ(h.line.pendingExpectations(), 0u) << r.log;
    return r;
  }
};

TEST_F(AcrossCalls, ADialLimitHoldsOverCallsAndDaysAndLetsGoAfterItsPeriod) {
  const std::string limits = "dial limit = 2 per 24h\n";
  const Date today{12, 15, 1994}, tomorrow{12, 16, 1994};
  CallResult first = Call(limits, 12 * 3600.0, today, "4165551234", false);
  EXPECT_EQ(first.dials, 3);
  CallResult second = Call(limits, 13 * 3600.0, today, "4165551234", false);
  EXPECT_EQ(second.dials, 3);
  // Each dial-back counts once, however many attempts it made.
  CallResult third = Call(limits, 14 * 3600.0, today, "4165551234", true);
  EXPECT_EQ(third.dials, 0);
  const std::vector<HistoryRecord> two = Records(fx);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(third.log.find("until 12-16-1994 12:00:"), std::string::npos) << third.log;
  EXPECT_NE(third.log.find("call ended: limit reached"), std::string::npos) << third.log;
  // Another number of the same caller is no concern of the dial limit.
  CallResult other = Call(limits, 14 * 3600.0 + 600, today, "4165559876", false);
  EXPECT_EQ(other.dials, 3);
  // Next morning the first is still within its day; half an hour after noon
  // it is not, while the second still is: one more dial-back.
  Call(limits, 11 * 3600.0, tomorrow, "4165551234", true);
  CallResult later = Call(limits, 12.5 * 3600.0, tomorrow, "4165551234", false);
  EXPECT_EQ(later.dials, 3);
  Call(limits, 12.6 * 3600.0, tomorrow, "4165551234", true);
}

TEST_F(AcrossCalls, ACallerLimitCountsOnlyWhatWasNotVerified) {
  const std::string limits = "Caller Limit = 2 PER 7D\n";
  const Date today{12, 15, 1994};
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"PW: ", "x\r"}, {"PW: ", "y\r"}, {"PW: ", "z\r"}};
  const std::vector<std::pair<std::string, std::string>> right = {{"PW: ", "SECRET\r"},
                                                                  {"[SPACE]", " "}};
  Call(limits, 12 * 3600.0, today, "4165550001", false, wrong);
  // A number verified in between: not counted against the caller.
  Call(limits, 13 * 3600.0, today, "4165550002", false, right);
  EXPECT_EQ(fx.Read("VERIFY.SL2"), "5550002\r\n  ^-----JOHN DOE\r\n");
  CallResult third = Call(limits, 14 * 3600.0, today, "4165550003", false);
  EXPECT_EQ(third.dials, 3);
  CallResult fourth = Call(limits, 15 * 3600.0, today, "4165550004", true);
  EXPECT_EQ(fourth.dials, 0);
  EXPECT_NE(fourth.log.find("caller limit 2 per 7d reached for user 2 \"JOHN DOE\" (2 "
                            "unverified dial-backs) until 12-22-1994 12:"),
            std::string::npos)
      << fourth.log;
  std::vector<HistoryRecord> got = Records(fx);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].outcome, DialOutcome::kWrongPassword);
  EXPECT_EQ(got[1].outcome, DialOutcome::kVerified);
  EXPECT_EQ(got[2].outcome, DialOutcome::kNoAnswer);
}

// Two nodes passed screening; the other took the last dial-back while this
// caller was at the disconnect question.
TEST_F(LimitsTest, ANodeThatCameFirstTakesTheLastDialBack) {
  auto h = Ready(Limits("2 per 24h"));
  Screened(h->session);
  const int64_t now = h->clock.UnixTime();
  fx.Write(kHistoryFile, PastBytes({{600}}, now));
  ASSERT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kEnterCallbackPassword);
  h->line.When("go on? ", "y", 5);
  h->line.When("[SPACE]", " ");
  h->clock.Schedule(2, [&] {
    HistoryIo io;
    HistoryWriter w(io);
    w.Append({900, now + 2, "5551234", DialOutcome::kUnderWay, 7, "OTHER NODE"});
  });
  EXPECT_EQ(DialBackStages(h->session), Stage::kAskToContinue);
  EXPECT_EQ(h->session.call().ending, Ending::kLimitReached);
  EXPECT_EQ(h->line.dtrDrops, 0);
  EXPECT_EQ(h->line.dials, 0);
  const std::string& got = h->line.caller().raw;
  EXPECT_NE(got.find(std::string(kLimitLine) + "\r\n \r\n" + kPause), std::string::npos) << got;
  EXPECT_EQ(got.find("Disconnecting"), std::string::npos);
  EXPECT_NE(Warnings().find("dial-back to 416-555-1234 refused, another node came first: dial "
                            "limit 2 per 24h reached for 5551234 (2 dial-backs) until "
                            "12-16-1994 11:50:00"),
            std::string::npos)
      << Joined(log.lines);
  EXPECT_EQ(Records(fx).size(), 2u);
}

// Whatever has become of VOUCHLN.HIS, the caller is called back: its loss
// only forgets, and the sysop log says so.
TEST_F(LimitsTest, AHistoryFileInTroubleForgetsAndTheDoorGoesOn) {
  struct Case {
    const char* what;
    std::function<void(int64_t now)> make;
    std::function<int(std::string_view op)> fault;  // errno for an op, 0 none
    std::vector<std::string> warned;                // parts of the warnings, in order
    size_t recordsAfter;                            // -1: the file is not ours to read
  };
  const size_t kNotOurs = static_cast<size_t>(-1);
  const std::string target = fx.doorDir + "target";
  const Case cases[] = {
      {"missing", [](int64_t) {}, nullptr, {}, 1},
      {"empty", [&](int64_t) { fx.Write(kHistoryFile, ""); }, nullptr, {}, 1},
      {"a symbolic link",
       [&](int64_t now) {
         fx.Write("target", PastBytes({{60}, {60}}, now));
         ASSERT_EQ(symlink(target.c_str(), kHistoryFile), 0);
       },
       nullptr,
       {"failure 75 (path/file access): VOUCHLN.HIS: Too many levels of symbolic links, reading "
        "the callback history: the limits count nothing for this number",
        "failure 75 (path/file access): VOUCHLN.HIS: Too many levels of symbolic links, "
        "recording the dial-back in the callback history: this dial-back is not counted"},
       kNotOurs},
      {"a directory",
       [&](int64_t) { ASSERT_EQ(mkdir(kHistoryFile, 0755), 0); },
       nullptr,
       {"failure 75 (path/file access): VOUCHLN.HIS, reading the callback history",
        "failure 75 (path/file access): VOUCHLN.HIS: Is a directory, recording the dial-back"},
       kNotOurs},
      {"unreadable",
       [&](int64_t now) {
         fx.Write(kHistoryFile, PastBytes({{60}, {60}}, now));
       },
       [](std::string_view op) { return op == "open" ? EACCES : 0; },
       {"failure 70 (permission denied): VOUCHLN.HIS: Permission denied, reading the callback "
        "history: the limits count nothing for this number",
        "failure 70 (permission denied): VOUCHLN.HIS: Permission denied, recording the "
        "dial-back in the callback history: this dial-back is not counted"},
       2},
      {"on a full disk",
       [&](int64_t now) { fx.Write(kHistoryFile, PastBytes({{60}}, now)); },
       [](std::string_view op) { return op == "write" ? ENOSPC : 0; },
       {"failure 61 (disk full): VOUCHLN.HIS: No space left on device, recording the dial-back "
        "in the callback history: this dial-back is not counted"},
       1},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(fx.doorDir + kHistoryFile, ec);
    fx.Remove("target");
    log.lines.clear();
    log.levels.clear();
    auto h = Ready(Limits("2 per 24h"));
    Screened(h->session);
    h->line.When("go on? ", "y");
    h->line.SetCallee("5551234", {true, 6, -1, {}});
    c.make(h->clock.UnixTime());
    const std::string targetBefore = fx.Exists("target") ? fx.Read("target") : "";
    if (c.fault) {
      SetFaultHook([&](std::string_view op, std::string_view path) {
        return path.ends_with(kHistoryFile) ? c.fault(op) : 0;
      });
    }
    EXPECT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kEnterCallbackPassword) << c.what;
    EXPECT_EQ(DialBackStages(h->session), Stage::kCheckCallbackPassword) << c.what;
    SetFaultHook(nullptr);
    EXPECT_EQ(h->line.dials, 1) << c.what;
    const std::string warnings = Warnings();
    size_t from = 0;
    for (const std::string& w : c.warned) {
      size_t at = warnings.find(w, from);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << w << "\n" << warnings;
      if (at != std::string::npos) from = at + w.size();
    }
    if (c.warned.empty()) {
      EXPECT_EQ(warnings, "") << c.what;
    }
    EXPECT_EQ(fx.Exists("target") ? fx.Read("target") : "", targetBefore) << c.what;
    if (c.recordsAfter != kNotOurs) {
      EXPECT_EQ(Records(fx).size(), c.recordsAfter) << c.what;
    }
  }
}

TEST_F(LimitsTest, ATornLastRecordIsNeverCountedAtAnyByte) {
  for (size_t cut = 1; cut < kHistoryRecordSize; ++cut) {
    auto h = Ready(Limits("2 per 24h"));
    Screened(h->session);
    h->line.When("go on? ", "y");
    h->line.SetCallee("5551234", {true, 6, -1, {}});
    const int64_t now = h->clock.UnixTime();
    const std::string whole = PastBytes({{120}}, now);
    // The second dial-back to the number, cut short as it was written.
    const std::string torn = PastBytes({{60}}, now, 200).substr(0, cut);
    fx.Write(kHistoryFile, whole + torn);
    ASSERT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kEnterCallbackPassword) << cut;
    ASSERT_EQ(DialBackStages(h->session), Stage::kCheckCallbackPassword) << cut;
    // The new record where the torn one began, whole.
    const std::string after = fx.Read(kHistoryFile);
    ASSERT_EQ(after.size(), 2 * kHistoryRecordSize) << cut;
    EXPECT_EQ(after.substr(0, kHistoryRecordSize), whole) << cut;
    std::vector<HistoryRecord> got = Records(fx);
    ASSERT_EQ(got.size(), 2u) << cut;
    EXPECT_EQ(got[1].id, h->session.call().historyId) << cut;
    EXPECT_EQ(Warnings(), "") << cut;
  }
}

// Another program holding the lock costs the limits, never the call, and no
// more than the bounded wait.
TEST_F(LimitsTest, AHistoryLockedForGoodIsWaitedForABoundedTime) {
  auto h = Ready(Limits("1 per 24h"));
  Screened(h->session);
  h->line.When("go on? ", "y");
  h->line.SetCallee("5551234", {true, 6, -1, {}});
  // A dial-back that would refuse the number, were it read.
  fx.Write(kHistoryFile, PastBytes({{60}}, h->clock.UnixTime()));
  int holder = open(kHistoryFile, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const double before = h->clock.Monotonic();
  EXPECT_EQ(RunStage(h->session, Stage::kScreenNumber), Stage::kEnterCallbackPassword);
  EXPECT_NEAR(h->clock.Monotonic() - before, kHistoryLockWait, 0.1);
  EXPECT_NE(Warnings().find("VOUCHLN.HIS stayed locked for 10 seconds, reading the callback "
                            "history: the limits count nothing for this number"),
            std::string::npos)
      << Warnings();
  EXPECT_EQ(DialBackStages(h->session), Stage::kCheckCallbackPassword);
  EXPECT_NE(Warnings().find("VOUCHLN.HIS stayed locked for 10 seconds, recording the dial-back "
                            "in the callback history: this dial-back is not counted"),
            std::string::npos);
  EXPECT_EQ(h->line.dials, 1);
  close(holder);
  EXPECT_EQ(Records(fx).size(), 1u);
}

// With no limit set the door is the door it always was: VOUCHLN.HIS is
// neither read nor made, whatever it holds.
TEST_F(LimitsTest, NoLimitsNeverOpenTheHistory) {
  test::MailingBoard(fx);
  for (bool present : {true, false}) {
    fx.Remove(kHistoryFile);
    fx.Write("VERIFY.SL2", "");
    DoorHarness h;
    if (present) fx.Write(kHistoryFile, PastBytes({{60}, {50}, {40}}, h.clock.UnixTime()));
    const std::string before = present ? fx.Read(kHistoryFile) : "";
    h.line.When("continue? ", "y");
    h.line.When("(", "4165551234\r");
    h.line.When("PW: ", "Secret\r");
    h.line.When("verification: ", "Secret\r");
    h.line.When("go on? ", "y");
    h.line.SetCallee("5551234", {true, 6, -1, {{"PW: ", "SECRET\r"}, {"[SPACE]", " "}}});
    HistoryOps watch;
    EXPECT_EQ(h.Run(fx), 0);
    EXPECT_EQ(watch.ops, 0);
    EXPECT_EQ(fx.Read("VERIFY.SL2"), "5551234\r\n  ^-----JOHN DOE\r\n");
    EXPECT_EQ(fx.Exists(kHistoryFile), present);
    if (present) {
      EXPECT_EQ(fx.Read(kHistoryFile), before);
    }
    EXPECT_EQ(h.session.call().historyId, 0u);
  }
}

// A real full file system, in a child with a private mount namespace: the
// door directory is a small tmpfs that another file has filled.
TEST_F(LimitsTest, OnARealFullDiskTheDialBackGoesOnUncounted) {
  const std::string dir = fx.root + "full";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    auto say = [&](const std::string& text) {
      if (write(fds[1], text.data(), text.size()) < 0) _exit(3);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(2);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(2);
    if (chdir(dir.c_str()) != 0) _exit(4);
    try {
      DoorHarness h;
      test::ReadyForStage(h.session, fx);
      h.session.call().host = fx.host;
      h.session.call().limits = Limits("3 per 24h");
      for (const char* name : {"BADNUM.SL2", "VERIFY.SL2", "DISC.ANS", "WELCOME.ANS"})
        fx.Write(dir + "/" + name, "");
      // 64 records of other numbers: a whole page, so the next needs another.
      std::vector<Past> onePage;
      for (int i = 0; i < 64; ++i) onePage.push_back({60, "555" + std::to_string(1000 + i)});
      fx.Write(dir + "/" + kHistoryFile, PastBytes(onePage, h.clock.UnixTime()));
      int f = open("fill", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const char page[4096] = {};
      while (write(f, page, sizeof page) > 0) {
      }
      while (write(f, page, 1) > 0) {
      }
      close(f);
      h.line.When("go on? ", "y");
      h.line.SetCallee("5551234", {true, 6, -1, {}});
      Stage screened = RunStage(h.session, Stage::kScreenNumber);
      Stage dialled = DialBackStages(h.session);
      say(std::to_string(static_cast<int>(screened)) + "\n" +
          std::to_string(static_cast<int>(dialled)) + "\n" + std::to_string(h.line.dials) + "\n" +
          ReadFileBytes(kHistoryFile) + "\n" + Warnings());
    } catch (...) {
      _exit(5);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private tmpfs here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> parts;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    size_t nl = got.find('\n', from);
    parts.push_back(got.substr(from, nl - from));
    from = nl + 1;
  }
  EXPECT_EQ(parts[0], std::to_string(static_cast<int>(Stage::kEnterCallbackPassword)));
  EXPECT_EQ(parts[1], std::to_string(static_cast<int>(Stage::kCheckCallbackPassword)));
  EXPECT_EQ(parts[2], "1");
  const std::string rest = got.substr(from);
  // The file as it was: 64 records, nothing torn.
  ASSERT_GT(rest.size(), 64 * kHistoryRecordSize);
  EXPECT_EQ(rest[64 * kHistoryRecordSize], '\n');
  EXPECT_NE(rest.find("failure 61 (disk full): VOUCHLN.HIS: No space left on device, recording "
                      "the dial-back in the callback history: this dial-back is not counted"),
            std::string::npos)
      << rest;
}

}  // namespace
}  // namespace vl
