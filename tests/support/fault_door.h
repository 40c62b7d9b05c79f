// The whole door on the simulated line, with a clock that reports every read
// the door makes of it (step_probe.h). Also: the script of one successful remote call,
// and the BBS files as a value to compare.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "door/run/door.h"
#include "platform/files.h"
#include "tests/support/fake_console.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"
#include "tests/support/stage_harness.h"
#include "tests/support/step_probe.h"

namespace vl::test {

// The mail utility run to its end without ticks: its slices are real time
// and would add a varying number of clock reads to a run. The ticks have
// tests of their own.
inline RunResult UntimedRun(const std::vector<std::string>& argv, const RunHooks&) {
  return RunProgram(argv);
}

// The lists' side-by-side reading waits on the system's clock, so a busy
// machine would add slices, and with them clock reads, to a run: here the
// wait lasts until the readers are done (an hour is a hang guard).
inline constexpr int kUntimedListSliceMs = 3600 * 1000;

struct FaultDoor {
  FaultDoor() { session.call().listSliceMs = kUntimedListSliceMs; }
  VirtualClock virt;
  ProbeClock clock{virt};
  FakeConsole console{virt};
  SimLine line{virt};
  Session session{clock, console, line, UntimedRun};

  int Run(const HostFixture& fx) { return RunDoor(session, {fx.hostDir}); }
  // The party on line hangs up now, not at the next idle.
  void HangUpNow() {
    line.HangUp(0);
    virt.Advance(0);
  }
  bool CarrierLostShown() const {
    return console.transcript().find("CARRIER LOST!! -- RETURN TO BBS") != std::string::npos;
  }
};

inline const std::string kVerifyRecord = "5551234\r\n  ^-----JOHN DOE\r\n";

inline std::string UpperAZText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The caller answers each prompt `delay` after it appears; whoever answers
// the callback types the password in upper case and confirms the summary.
inline void SuccessfulCall(SimLine& line, double delay = 0.5,
                           const std::string& password = "Secret") {
  line.When("continue? ", "y", delay);
  line.When("(", "4165551234\r", delay);
  line.When("PW: ", password + "\r", delay);
  line.When("verification: ", password + "\r", delay);
  line.When("go on? ", "y", delay);
  line.SetCallee("5551234",
                 {true, 6, -1, {{"PW: ", UpperAZText(password) + "\r"}, {"[SPACE]", " "}}});
}

// The same call on the local console.
inline void SuccessfulLocalCall(FakeConsole& console, const std::string& password = "Secret") {
  console.When("continue? ", "y");
  console.When("(", "4165551234\r");
  console.When("PW: ", password + "\r");
  console.When("verification: ", password + "\r");
  console.When("go on? ", "\r");
  console.When("Disconnecting...", "");
  console.When("PW: ", UpperAZText(password) + "\r");
  console.When("[SPACE]", " ");
}

// What a session can change on the board.
struct BbsFiles {
  std::string user, config, verify;
  bool userExists = true, configExists = true;
  int mails = 0;
  bool temp = false;
  bool operator==(const BbsFiles&) const = default;
};

inline BbsFiles ReadBbs(const HostFixture& fx) {
  BbsFiles b;
  b.userExists = fx.Exists(fx.HostFile("USER.SL2"));
  b.configExists = fx.Exists(fx.HostFile("CONFIG.SL2"));
  if (b.userExists) b.user = fx.Read(fx.HostFile("USER.SL2"));
  if (b.configExists) b.config = fx.Read(fx.HostFile("CONFIG.SL2"));
  b.verify = fx.Read("VERIFY.SL2");
  b.mails = fx.MailRuns();
  b.temp = fx.Exists("TEMP.TXT");
  return b;
}

// The board after a whole verification of user 2, from `start`; the
// expiry is that of 12/15/94, the virtual clock's day, unless given.
inline BbsFiles VerifiedBbs(const HostFixture& fx, const BbsFiles& start,
                            ExpiryDate expiry = {95, 1, 15}) {
  BbsFiles b = start;
  const size_t at = 256 + 140;
  b.user.replace(at, 256, UpgradedRecord(start.user.substr(at, 256), fx.host, fx.door, expiry));
  PutLe16(b.config, HostConfig::kSessionTimeLimit, 60);
  b.verify = start.verify + kVerifyRecord;
  b.mails = start.mails + 1;
  return b;
}

// How far the verification's writes have come, each 0 (as at the start), 1
// (as after the whole call) or -1 (neither: a half-done step).
struct Progress {
  int user = 0, config = 0, verify = 0, mail = 0;
  bool temp = false;  // TEMP.TXT on disk
  bool operator==(const Progress&) const = default;
};

inline Progress ProgressOf(const BbsFiles& now, const BbsFiles& start, const BbsFiles& done) {
  auto step = [](const auto& v, const auto& from, const auto& to) {
    return v == from ? 0 : v == to ? 1 : -1;
  };
  Progress p;
  p.user = now.userExists ? step(now.user, start.user, done.user) : -1;
  p.config = now.configExists ? step(now.config, start.config, done.config) : -1;
  p.verify = step(now.verify, start.verify, done.verify);
  p.mail = step(now.mails, start.mails, done.mails);
  p.temp = now.temp;
  return p;
}

inline void PrintTo(const Progress& p, std::ostream* os) {
  *os << "{user " << p.user << ", config " << p.config << ", verify " << p.verify << ", mail "
      << p.mail << (p.temp ? ", TEMP.TXT}" : "}");
}

inline void PrintTo(const BbsFiles& b, std::ostream* os) {
  *os << "{USER.SL2 " << (b.userExists ? std::to_string(b.user.size()) + " bytes" : "missing")
      << ", CONFIG.SL2 "
      << (b.configExists ? std::to_string(b.config.size()) + " bytes" : "missing")
      << ", VERIFY.SL2 \"" << b.verify << "\", " << b.mails << " mails"
      << (b.temp ? ", TEMP.TXT}" : "}");
}

// The expiry the fixture's 30-day upgrade gives on the real clock's day.
// Every month counts 30 days: the same day a month on, the 31st the 1st two
// months on, February's days past the 28th cut to it.
inline ExpiryDate ExpiryToday(const HostFixture& fx) {
  EXPECT_EQ(fx.host.UpgradeExpiryDays(), 30) << "the rule below is that of 30 days";
  const Date today = RealClock().Today();
  int year = today.year % 100, month = today.month + 1, day = today.day;
  if (day == 31) {
    day = 1;
    ++month;
  }
  if (month > 12) {
    month -= 12;
    ++year;
  }
  if (month == 2 && day > 28) day = 28;
  return {static_cast<uint8_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

// Clears the file fault hook on the way out of a test.
struct FaultHookGuard {
  explicit FaultHookGuard(FaultHook hook) { SetFaultHook(std::move(hook)); }
  ~FaultHookGuard() { SetFaultHook(nullptr); }
  FaultHookGuard(const FaultHookGuard&) = delete;
};

// The last part of a path as the file layer resolved it (bare names stay bare).
inline std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vl::test
