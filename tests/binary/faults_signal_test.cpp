// SIGHUP and SIGTERM to the real vouchln in every stage: exit code 0 and a
// cooked terminal afterwards; on a port (a pseudo-terminal bound over COM1)
// no modem command after the signal and the far end hung up once the door
// closed it. SIGINT, SIGQUIT and SIGPIPE end it the same way, and every end
// signal leaves the line with its settings from before the door.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"
#include "tests/support/modem_lines.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Progress;
using test::Quote;
using test::Tmux;

const std::string kPw = "Quokka7";

struct SignalName {
  int number;
  const char* name;
};
const SignalName kSignals[] = {{SIGHUP, "SIGHUP"}, {SIGTERM, "SIGTERM"}},
                 kEverySignal[] = {{SIGHUP, "SIGHUP"},
                                   {SIGTERM, "SIGTERM"},
                                   {SIGINT, "SIGINT"},
                                   {SIGQUIT, "SIGQUIT"},
                                   {SIGPIPE, "SIGPIPE"}};

// One stop of a scripted call: wait for `shown`, then either signal the door
// (a stage to test) or type `keys`.
struct Stop {
  const char* shown;
  const char* stage;  // null: not a stage to signal in
  std::string keys;   // "\r" is sent as the Enter key
};

// Sees whether `text` shows on the pane before the door has ended.
bool ShownBeforeTheEnd(Tmux& t, const std::string& text, double seconds = 15) {
  bool seen = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::string now = t.Text();
    if (now.find("[exit ") != std::string::npos) break;
    if (now.find(text) != std::string::npos) seen = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return seen;
}

void Type(Tmux& t, const std::string& keys) {
  std::string plain;
  for (char c : keys) {
    if (c != '\r') {
      plain += c;
      continue;
    }
    if (!plain.empty()) t.Keys(plain);
    plain.clear();
    t.Keys("Enter", false);
  }
  if (!plain.empty()) t.Keys(plain);
}

class SignalledDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // After the door has ended: code 0, the terminal cooked again, the board
  // as `done` says, no TEMP.TXT.
  void ExpectCleanEnd(Tmux& t, const HostFixture& fx, const test::BbsFiles& start,
                      const Progress& done) {
    EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
    EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
    EXPECT_EQ(test::ProgressOf(test::ReadBbs(fx), start,
                               test::VerifiedBbs(fx, start, test::ExpiryToday(fx))),
              done);
  }
};

TEST_F(SignalledDoor, ALocalSessionEndsInEveryStage) {
  const std::vector<Stop> call = {
      {"Do you wish to continue?", "opening question", "y"},
      {"PHONE screen", "phone number entry", "4165551234\r"},
      {"PW:", "password entry", kPw + "\r"},
      {"verification:", nullptr, kPw + "\r"},
      {"Are you SURE you want to go on?", "disconnect question", "\r"},
      {"Disconnecting...", "pause before WELCOME", ""},
      {"WELCOME screen", nullptr, ""},
      {"PW:", "password check", kPw + "\r"},
      {"Please press [SPACE]", "summary", " "},
  };
  for (size_t stop = 0; stop < call.size(); ++stop) {
    if (!call[stop].stage) continue;
    // SIGINT, SIGQUIT and SIGPIPE take the same path as SIGTERM: two stages
    // show it, one waiting for a key and one in the masked password entry.
    const std::string stage = call[stop].stage;
    std::span<const SignalName> signals = kSignals;
    if (stage == "opening question" || stage == "password entry") signals = kEverySignal;
    for (const auto& sig : signals) {
      SCOPED_TRACE(stage + ", " + sig.name);
      HostFixture fx;
      fx.host.bytes[HostConfig::kComPort] = 0;
      test::MailingBoard(fx);
      const test::BbsFiles start = test::ReadBbs(fx);
      const std::string pidFile = fx.root + "door.pid";
      Tmux t(test::ReportingCommand("", test::ExecDoor(fx.hostDir), pidFile), fx.doorDir);
      int pid = test::WaitForPid(pidFile);
      ASSERT_GT(pid, 0) << t.Text();
      for (size_t i = 0; i <= stop; ++i) {
        ASSERT_TRUE(t.WaitFor(call[i].shown)) << call[i].shown << "\n" << t.Text();
        if (i < stop) Type(t, call[i].keys);
      }
      ASSERT_EQ(kill(pid, sig.number), 0);
      ExpectCleanEnd(t, fx, start, stage == "summary" ? Progress{1, 1, 1, 0} : Progress{});
      EXPECT_EQ(fx.MailRuns(), 0);
    }
  }
}

// The check above can tell: a door killed outright leaves the terminal raw.
TEST_F(SignalledDoor, AKilledDoorLeavesTheTerminalRawForTheCheckToSee) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  fx.WriteHost();
  const std::string pidFile = fx.root + "door.pid";
  Tmux t(test::ReportingCommand("", test::ExecDoor(fx.hostDir), pidFile), fx.doorDir);
  int pid = test::WaitForPid(pidFile);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(t.WaitFor("Do you wish to continue?")) << t.Text();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(t.WaitExit(10), 128 + SIGKILL);
  EXPECT_FALSE(test::TerminalCooked(t.Text())) << t.Text();
}

class SignalledRemoteDoor : public SignalledDoor {
 protected:
  void SetUp() override {
    if (std::string why = test::WhyNoBoundPort(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(SignalledRemoteDoor, ADoorOnAPortEndsInEveryStageAndHangsNothingUp) {
  // What the far end reads, or the local screen shows, at each stop.
  struct RemoteStop {
    const char* received;  // by the far end; null: `shown` on the pane instead
    const char* shown;
    const char* stage;
    std::string keys;
    const char* notAfter;  // must not show on the pane before the end
  };
  const std::vector<RemoteStop> call = {
      {"/n\x1b[0;31m] ", nullptr, "opening question", "y", nullptr},
      {"(", nullptr, "phone number entry", "4165551234\r", nullptr},
      {"PW: ", nullptr, "password entry", kPw + "\r", nullptr},
      {"verification: ", nullptr, "password confirmation", kPw + "\r", nullptr},
      {"go on? \x1b[0;31m[\x1b[1;31mY\x1b[0;31m/n\x1b[0;31m] ", nullptr, "disconnect question", "y",
       nullptr},
      {"Disconnecting...", nullptr, "pause before the hang-up", "", "Dropping DTR"},
      {nullptr, "Dropping DTR", "hang-up", "", "Raising DTR"},
  };
  for (size_t stop = 0; stop < call.size(); ++stop) {
    for (const auto& sig : kSignals) {
      SCOPED_TRACE(std::string(call[stop].stage) + ", " + sig.name);
      HostFixture fx;
      test::MailingBoard(fx);
      const test::BbsFiles start = test::ReadBbs(fx);
      test::FarEnd far;
      ASSERT_TRUE(far.ok());
      // Modem lines, or nothing is hung up to be signalled in.
      test::ModemLines modem;
      const std::string pidFile = fx.root + "door.pid";
      Tmux t(
          test::ReportingCommand(modem.Env() + "unshare -m ",
                                 test::BindPort(far.slave()) + test::ExecDoor(fx.hostDir), pidFile),
          fx.doorDir);
      int pid = test::WaitForPid(pidFile);
      ASSERT_GT(pid, 0) << t.Text();
      size_t from = 0;
      for (size_t i = 0; i <= stop; ++i) {
        const RemoteStop& s = call[i];
        if (s.received) {
          ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(t, far, s.received, from));
          if (IsSkipped()) return;
          from = far.got.find(s.received, from) + 1;
        } else {
          ASSERT_TRUE(t.WaitFor(s.shown)) << t.Text();
        }
        if (i < stop) {
          ASSERT_TRUE(far.Send(s.keys));
        }
      }
      // A moment's bytes already on their way still count as before the signal.
      far.Drain(0.2);
      const size_t atSignal = far.got.size();
      ASSERT_EQ(kill(pid, sig.number), 0);
      if (call[stop].notAfter) {
        EXPECT_FALSE(ShownBeforeTheEnd(t, call[stop].notAfter)) << "went on after the signal";
      }
      ExpectCleanEnd(t, fx, start, Progress{});
      EXPECT_TRUE(far.WaitHangUp(5)) << "the port was left open";
      const std::string after = far.got.substr(atSignal);
      EXPECT_EQ(after.find("+++"), std::string::npos) << after;
      EXPECT_EQ(after.find("ATDT"), std::string::npos) << after;
      EXPECT_EQ(fx.MailRuns(), 0);
      // The password typed on the line never came back, nor showed locally.
      EXPECT_EQ(far.got.find(kPw), std::string::npos);
      EXPECT_EQ(t.Text().find(kPw), std::string::npos);
    }
  }
}

TEST_F(SignalledRemoteDoor, EveryEndSignalPutsTheLineBackAsItWas) {
  for (const auto& sig : kEverySignal) {
    SCOPED_TRACE(sig.name);
    HostFixture fx;
    fx.WriteHost();
    test::FarEnd far;
    ASSERT_TRUE(far.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(far.fd(), &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pseudo-terminal starts cooked";
    const std::string pidFile = fx.root + "door.pid";
    Tmux t(test::BoundDoorCommand(far.slave(), fx.hostDir, pidFile), fx.doorDir);
    int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t.Text();
    ASSERT_NO_FATAL_FAILURE(test::AwaitOnBoundPort(t, far, "/n\x1b[0;31m] "));
    if (IsSkipped()) return;
    termios during{};
    ASSERT_EQ(tcgetattr(far.fd(), &during), 0);
    ASSERT_FALSE(during.c_lflag & ICANON) << "the door runs the line raw";
    ASSERT_EQ(kill(pid, sig.number), 0);
    EXPECT_EQ(t.WaitExit(10), 0) << t.Text();
    EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
    EXPECT_TRUE(far.WaitHangUp(5)) << "the port was left open";
    termios after{};
    ASSERT_EQ(tcgetattr(far.fd(), &after), 0);
    const tcflag_t kModes = ICANON | ECHO | ISIG | IEXTEN;
    EXPECT_EQ(after.c_lflag & kModes, before.c_lflag & kModes);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  }
}

}  // namespace
}  // namespace vl
