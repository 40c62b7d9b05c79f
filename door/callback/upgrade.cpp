#include "door/callback/upgrade.h"

#include <string>

#include "common/text.h"
#include "door/callback/mail.h"
#include "door/lists/expiry.h"
#include "door/lists/number_lists.h"
#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/files.h"

namespace vl {

namespace {

void SummaryLine(Session& s, const char* label, const std::string& value) {
  SendText(s, std::string(26, ' ') + label, pen::kMagenta);
  SendLine(s, value, pen::kBrightMagenta);
}

}  // namespace

// Each step is a step boundary: a caller who hangs up midway leaves the steps
// done so far done.
Outcome UpgradeAccount(Session& s) {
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
  s.user.SetExpiry(UpgradeExpiry(s.user.Expiry(), s.Today(), s.host.UpgradeExpiryDays()));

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
  AppendVerified(ResolvePath("VERIFY.SL2"), s.phone.localNumber, s.callerName,
                 [&] { s.Pause(kRunSlice); });
  events::Verified(s);

  ShowFile(s, "VERIFY");
  BlankLines(s, 2);
  SummaryLine(s, "Time ----------- ", PlainNumber(p.timeLimit) + " minutes");
  SummaryLine(s, "Security ------- ",
              PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2));
  SummaryLine(s, "UL/DL Ratio ---- ", "1:" + PlainNumber(p.ulDlRatio));
  BlankLines(s, 1);
  PressSpace(s);
  ClearScreens(s);
  if (s.door.generateSysopMail == 1) SendVerificationMail(s);
  return Outcome::kDone;
}

}  // namespace vl
