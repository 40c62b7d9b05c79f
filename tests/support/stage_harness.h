// The stages run on their own: a session made ready by hand as start-up
// leaves it, or one started as the door starts it, with the number and
// password that screening and password entry leave.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/callback/stages.h"
#include "door/lists/expiry.h"
#include "door/run/door.h"
#include "platform/failure.h"
#include "tests/support/door_harness.h"

namespace vl::test {

struct Ending {
  DoorEnd::Why why = DoorEnd::Why::kNormal;
  int failure = 0;       // the failure number of a fatal end
  bool watchOn = false;  // the carrier watch as the end found it
  double at = 0;         // Monotonic() of the end
};

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 16-bit little-endian into a byte text, as the host's records hold it.
inline void PutLe16(std::string& bytes, size_t off, int v) {
  bytes[off] = static_cast<char>(v & 0xFF);
  bytes[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// What the upgrade makes of a 256-byte user record: the whole 13-byte
// profile from the host's upgrade profile, the expiry, the door's defaults.
inline std::string UpgradedRecord(std::string record, const HostConfig& host,
                                  const DoorConfig& door, ExpiryDate e) {
  for (size_t i = 0; i < AccountProfile::kSize; ++i)
    record[UserRecord::kProfile + i] =
        static_cast<char>(host.bytes[HostConfig::kUpgradeProfile + i]);
  record[UserRecord::kExpiryYear] = static_cast<char>(e.year);
  record[UserRecord::kExpiryMonth] = static_cast<char>(e.month);
  record[UserRecord::kExpiryDay] = static_cast<char>(e.day);
  record[UserRecord::kFileListFormat] = static_cast<char>(door.fileListFormat);
  record[UserRecord::kSubboardDisposition] = static_cast<char>(door.subboardDisposition);
  record[UserRecord::kMailDisposition] = static_cast<char>(door.mailDisposition);
  return record;
}

// A board that mails the sysop; the caller is JOHN DOE at 416-555-1234.
inline void MailingBoard(HostFixture& fx, const std::string& dialCommand = "ATDT") {
  fx.door.generateSysopMail = 1;
  fx.door.fileListFormat = 2;
  fx.door.subboardDisposition = 1;
  fx.door.mailDisposition = 1;
  SetFieldText(fx.door.dialCommand, dialCommand);
  SetFieldText(fx.door.sendMailTo, "SYSOP");
  fx.WriteAll();
}

// The mail about JOHN DOE's verification with the fixture's upgrade profile.
inline const std::string kJohnDoeVerifiedMail =
    "\r\n"
    "\\rdJOHN DOE\\no successfully completed CallBack Verification!\r\n"
    "\r\n"
    "\\lcPhone:   \\no555-1234\r\n"
    "\\lcTime:    \\no60 minutes.\r\n"
    "\\lcAccess:  \\no10/5\r\n"
    "\\lcRatio:   \\no1:3\r\n"
    "\r\n"
    "\r\n"
    "\\grForwarded via \\lgVouchline v0.09\\wh By Tessavar\r\n";

// The mail about a refused number, written out but for its four values.
inline std::string RefusedNumberMail(const std::string& name, const std::string& phone,
                                     const std::string& time, const std::string& date) {
  return "\r\n"
         "\\rd" +
         name +
         "\\no has entered an INVALID NUMBER!\r\n"
         "\r\n"
         "\\lcPhone:   \\no" +
         phone +
         "\r\n"
         "\\lcTime:    \\no" +
         time +
         "\r\n"
         "\\lcDate:    \\no" +
         date +
         "\r\n"
         "\r\n"
         "\r\n"
         "\\grForwarded via \\lgVouchline v0.09\\wh By Tessavar\r\n";
}

// What a stage test's caller is; the defaults are the fixture's user 2.
struct StageCaller {
  bool local = false;  // on the local console, with the null port bound
  int32_t secondsLeft = 3600;
  std::string digits = "4165551234";  // the number entered
  std::string name = "JOHN DOE";
};

// `s` as start-up leaves it for the fixture's board and caller `c`, in ANSI.
inline void ReadyForStage(Session& s, const HostFixture& fx, const StageCaller& c = {}) {
  s.call().door = fx.door;
  s.call().hostDir = fx.hostDir;
  s.call().user = fx.users[1];
  s.call().callerName = c.name;
  s.call().ansiMode = true;
  s.call().localMode = c.local;
  if (c.local) s.BindNullPort();
  s.call().secondsLeft = c.secondsLeft;
  for (size_t i = 0; i < s.call().phoneDigits.size() && i < c.digits.size(); ++i)
    s.call().phoneDigits[i] = c.digits[i];
}

class CallbackTest : public ::testing::Test {
 protected:
  // The caller's number is 416-555-1234 and the password "Secret".
  void Start(double timeOfDay = 12 * 3600.0, Date date = {12, 15, 1994}) {
    fx.WriteAll();
    h = std::make_unique<DoorHarness>(timeOfDay, date);
    Session& s = h->session;
    s.call().hostDir = fx.hostDir;
    ASSERT_TRUE(ReadDoorConfig(s.call().door));
    s.call().host = ReadHostConfig(s.call().hostDir);
    StartSession(s);
    s.EnableWatch();
    const std::string digits = "4165551234";
    std::copy(digits.begin(), digits.end(), s.call().phoneDigits.begin());
    s.call().phone = {"416", "5551234", "555", 416};
    s.call().callbackPassword = "Secret";
    startUsers = fx.Read(fx.HostFile("USER.SL2"));
    startConfig = fx.Read(fx.HostFile("CONFIG.SL2"));
    startVerify = fx.Read("VERIFY.SL2");
  }

  // The stage chain from `stage` to the door's end, then the end steps.
  Ending RunFrom(Stage stage) {
    Session& s = h->session;
    Ending e;
    try {
      while (stage != Stage::kEndDoor) stage = RunStage(s, stage);
    } catch (const DoorEnd& end) {
      e.why = end.why;
    } catch (const Failure& f) {
      e.why = DoorEnd::Why::kFatal;
      e.failure = f.number();
    }
    e.watchOn = s.watchEnabled();
    e.at = h->clock.Monotonic();
    s.DisableWatch();
    if (!s.call().localMode) h->line.Close();
    return e;
  }

  void ExpectFilesUntouched() {
    EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), startUsers);
    EXPECT_EQ(fx.Read(fx.HostFile("CONFIG.SL2")), startConfig);
    EXPECT_EQ(fx.Read("VERIFY.SL2"), startVerify);
    EXPECT_EQ(fx.MailRuns(), 0);
  }

  Session& s() { return h->session; }
  SimLine& line() { return h->line; }
  Screen& local() { return h->local(); }

  HostFixture fx;
  std::unique_ptr<DoorHarness> h;
  std::string startUsers, startConfig, startVerify;
};

}  // namespace vl::test
