#include <string>

#include "common/text.h"
#include "door/callback/expiry.h"
#include "door/callback/mail.h"
#include "door/callback/number_lists.h"
#include "door/callback/stages.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/secrets.h"

namespace vl {

ExpiryDate UpgradeExpiry(ExpiryDate current, Date today, int16_t days) {
  if (days < 0) return current;
  if (days == 0) return {};
  // The DOS door added in 16 bits; a sum past 32767 was its Overflow.
  int day = today.day + days;
  if (day > 32767) throw Failure(failure::kOverflow);
  int month = today.month;
  int year = today.year % 100;
  while (day > 30) {
    day -= 30;
    ++month;
  }
  while (month > 12) {
    month -= 12;
    ++year;
  }
  if (month == 2 && day > 28) day = 28;
  // At most 99 + 32767 / 360 years: the year always fits its byte.
  return {static_cast<uint8_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

Stage CheckCallbackPassword(Session& s) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SendText(s, std::string(33, ' ') + "PW: ", 37, 1);
    std::string entry = InputLine(s, 30);
    WipeOnExit wipeEntry(entry);
    if (EqualIgnoringAZCase(entry, s.callbackPassword)) {
      Wipe(s.callbackPassword);
      return Stage::kUpgradeAccount;
    }
    SendLine(s, " ", 0, 0);
    SendLine(s, std::string(25, ' ') + "PASSWORDS DID NOT MATCH!!", 32, 1);
    SendLine(s, " ", 0, 0);
  }
  Wipe(s.callbackPassword);
  return Stage::kFinalHangUp;
}

namespace {

void SummaryLine(Session& s, const char* label, const std::string& value) {
  SendText(s, std::string(26, ' ') + label, 35, 0);
  SendLine(s, value, 35, 1);
}

}  // namespace

// Each step is a step boundary: a caller who hangs up midway leaves the steps
// done so far done.
Stage UpgradeAccount(Session& s) {
  const int32_t userNumber = s.host.UserNumber();
  const std::string userFile = s.UserFilePath();
  // The record as it stands on disk now, not as it was at start.
  s.Step();
  ReadUserRecord(userFile, userNumber, s.user);

  const AccountProfile upgrade = s.host.UpgradeProfile();
  AccountProfile p = s.user.Profile();
  p.accessLevel = upgrade.accessLevel;
  p.accessLevel2 = upgrade.accessLevel2;
  p.timeLimit = upgrade.timeLimit;
  p.profileExtra = upgrade.profileExtra;
  p.ulDlRatio = upgrade.ulDlRatio;
  s.user.SetProfile(p);

  auto& b = s.user.bytes;
  const Date today = s.Today();
  ExpiryDate expiry = UpgradeExpiry(
      {b[UserRecord::kExpiryYear], b[UserRecord::kExpiryMonth], b[UserRecord::kExpiryDay]}, today,
      s.host.UpgradeExpiryDays());
  b[UserRecord::kExpiryYear] = expiry.year;
  b[UserRecord::kExpiryMonth] = expiry.month;
  b[UserRecord::kExpiryDay] = expiry.day;

  s.Step();
  p.profileBytes = upgrade.profileBytes;
  s.user.SetProfile(p);
  s.Step();
  s.host.SetSessionTimeLimit(p.timeLimit);
  s.Step();
  b[UserRecord::kFileListFormat] = s.door.fileListFormat;
  b[UserRecord::kSubboardDisposition] = s.door.subboardDisposition;
  b[UserRecord::kMailDisposition] = s.door.mailDisposition;

  s.Step();
  WriteUserRecord(userFile, userNumber, s.user);
  s.Step();
  WriteHostConfig(s.hostDir, s.host);
  s.Step();
  AppendVerified(ResolvePath("VERIFY.SL2"), s.phone.localNumber, s.callerName);

  ShowFile(s, "VERIFY");
  SendLine(s, " ", 0, 0);
  SendLine(s, " ", 0, 0);
  SummaryLine(s, "Time ----------- ", PlainNumber(p.timeLimit) + " minutes");
  SummaryLine(s, "Security ------- ",
              PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2));
  SummaryLine(s, "UL/DL Ratio ---- ", "1:" + PlainNumber(p.ulDlRatio));
  SendLine(s, " ", 0, 0);
  PressSpace(s);
  ClearScreens(s);
  if (s.door.generateSysopMail == 1) SendVerificationMail(s);
  s.EndDoor();
}

}  // namespace vl
