// The call's data, apart from the I/O that carries it: what start-up reads
// and the stages read and write (the caller, the number, the password, the
// host's settings), one value the session keeps beside its devices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "door/lists/side_by_side.h"
#include "platform/limit_setting.h"

namespace vl {

struct CallerPhone {
  std::string areaCode;     // digits 1-3
  std::string localNumber;  // digits 4-10: dialled, listed, recorded
  std::string exchange;     // digits 4-6
  int16_t areaCodeValue = 0;
};

// How long the mail may take: the utility's run (then SIGTERM, and SIGKILL
// `killGrace` later) and the wait for another door's mail.
struct MailLimits {
  double run = 300;
  double killGrace = 5;
  double lockWait = 60;
};

// How a call ended, for its last log line, as the edge into the end (or
// the last edge that said) gives it.
enum class Ending {
  kAnsweredNo,  // nothing more said: the opening question's "no"
  kLongDistance,
  kAlreadyVerified,
  kRefused,
  kLimitReached,  // a callback limit refused the number or the caller
  kGaveUpDialling,
  kThreeWrongPasswords,
  kVerified,
};

struct Call {
  DoorConfig door;
  HostConfig host;
  UserRecord user;
  std::string hostDir;  // case as typed, ends in '/'
  std::string callerName;
  int32_t secondsLeft = 0;
  bool ansiMode = false;   // colour escapes to the caller, .ANS display files
  bool localMode = false;  // no serial port: every serial operation skipped
  std::array<char, 10> phoneDigits{};
  CallerPhone phone;
  std::string callbackPassword;
  MailLimits mailLimits;
  // How often the step boundary runs while the lists are read side by side,
  // in milliseconds of the system's clock, which the reading threads run on
  // whatever clock the session has.
  int listSliceMs = kSideBySideSliceMs;
  // The callback limits in effect (none unless the sysop sets them), and
  // the id of this call's record in VOUCHLN.HIS (0: none taken).
  LimitSettings limits;
  uint64_t historyId = 0;
  // The stage running now, as the sysop log names it.
  std::string_view stage = "start-up";
  // How the call stands for its last log line: set by the edges of the
  // stage chain that say more than a "no".
  Ending ending = Ending::kAnsweredNo;
  // A line for stderr once the terminal is back, for the sysop who started
  // the door (never set when stderr is the caller's line).
  std::string diagnostic;

  // USER.SL2 under UserDir.
  std::string UserFilePath() const { return host.UserDir() + "USER.SL2"; }
};

}  // namespace vl
