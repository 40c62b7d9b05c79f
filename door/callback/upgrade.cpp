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
OneOf<Outcome::kDone> UpgradeAccount(Session& s) {
  Call& call = s.call();
  const int32_t userNumber = call.host.UserNumber();
  const std::string userFile = call.UserFilePath();
  // The record as it stands on disk now, not as it was at start.
  s.Step();
  ReadUserRecord(userFile, userNumber, call.user);

  const AccountProfile upgrade = call.host.UpgradeProfile();
  AccountProfile p = call.user.Profile();
  p.accessLevel = upgrade.accessLevel;
  p.accessLevel2 = upgrade.accessLevel2;
  p.timeLimit = upgrade.timeLimit;
  p.profileExtra = upgrade.profileExtra;
  p.ulDlRatio = upgrade.ulDlRatio;
  call.user.SetProfile(p);

  auto& b = call.user.bytes;
  call.user.SetExpiry(UpgradeExpiry(call.user.Expiry(), s.Today(), call.host.UpgradeExpiryDays()));

  s.Step();
  p.profileBytes = upgrade.profileBytes;
  call.user.SetProfile(p);
  s.Step();
  call.host.SetSessionTimeLimit(p.timeLimit);
  s.Step();
  b[UserRecord::kFileListFormat] = call.door.fileListFormat;
  b[UserRecord::kSubboardDisposition] = call.door.subboardDisposition;
  b[UserRecord::kMailDisposition] = call.door.mailDisposition;

  s.Step();
  WriteUserRecord(userFile, userNumber, call.user);
  s.Step();
  WriteHostConfig(call.hostDir, call.host);
  s.Step();
  AppendVerified(ResolvePath(kVerifyList), call.phone.localNumber, call.callerName,
                 [&] { s.Pause(kRunSlice); });
  events::Verified(s);

  ShowFile(s, display::kVerify);
  BlankLines(s, 2);
  SummaryLine(s, "Time ----------- ", PlainNumber(p.timeLimit) + " minutes");
  SummaryLine(s, "Security ------- ",
              PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2));
  SummaryLine(s, "UL/DL Ratio ---- ", "1:" + PlainNumber(p.ulDlRatio));
  BlankLines(s, 1);
  PressSpace(s);
  ClearScreens(s);
  if (call.door.generateSysopMail == 1) SendVerificationMail(s);
  return Outcome::kDone;
}

}  // namespace vl
