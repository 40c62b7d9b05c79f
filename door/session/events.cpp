#include "door/session/events.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/text.h"
#include "door/session/lock_words.h"

namespace vl::events {

namespace {

// AAA-EEE-NNNN, the number as the caller typed it.
std::string Number(const Call& call) {
  const std::string& local = call.phone.localNumber;
  if (local.size() != 7) return call.phone.areaCode + "-" + local;
  return call.phone.areaCode + "-" + local.substr(0, 3) + "-" + local.substr(3);
}

std::string AttemptOf(const Call& call, int attempt) {
  return "dial-back attempt " + PlainNumber(attempt) + " of " + PlainNumber(call.door.dialAttempts);
}

std::string ExpiryOf(const UserRecord& u) {
  const ExpiryDate e = u.Expiry();
  return e.none() ? "no expiry" : "expiry " + ExpiryText(e);
}

}  // namespace

void ConfigNotRun(Session& s) {
  s.Log("VOUCHLN.CFG missing or short: configuration not run (run vouchset)", LogLevel::kWarning);
}

void DoorDirWritable(Session& s, std::string_view dir) {
  s.Log("door directory " + std::string(dir) + " is writable by other users", LogLevel::kWarning);
}

void LineLocks(Session& s) {
  if (const PortLockReport* r = s.LineLocks())
    for (const LockLine& line : LockLines(*r)) s.Log(line.text, line.level);
}

Failure LineOpenFailed(Session& s, const Failure& f) {
  LineLocks(s);
  const PortLockReport* r = s.LineLocks();
  return r && r->refused() ? LockFailure(*r, f) : f;
}

void CallStarted(Session& s, std::string_view device, int32_t speed) {
  std::string line =
      "call: user " + PlainNumber(s.call().host.UserNumber()) + " " + Quoted(s.call().callerName);
  if (s.call().localMode) {
    s.Log(line + ", local");
    return;
  }
  line += ", remote, COM" + PlainNumber(s.call().host.ComPort());
  if (!device.empty()) line += " " + std::string(device);
  s.Log(line + " at " + PlainNumber(speed) + " bps");
}

void LineWithoutModemLines(Session& s, std::string_view device) {
  std::string line = "COM" + PlainNumber(s.call().host.ComPort());
  if (!device.empty()) line += " " + std::string(device);
  s.Log(line +
            " has no modem lines (DTR and DCD): the door can neither hang up nor see a call back "
            "on it, so a dial-back there gives up at once",
        LogLevel::kWarning);
}

void NumberScreened(Session& s, Screening outcome) {
  Call& call = s.call();
  std::string line = "number " + Number(call);
  switch (outcome) {
    case Screening::kAccepted:
      line += " accepted";
      break;
    case Screening::kLongDistance:
      line += " refused: long distance (home area code " +
              Quoted(TrimSpaces(FieldText(call.door.localAreaCode))) + ")";
      break;
    case Screening::kExchange911:
      line += " refused: exchange 911";
      break;
    case Screening::kAreaCode911:
      line += " refused: area code 911";
      break;
    case Screening::kNotOnGoodList:
      line += " refused: not on the allowed list GOODNUM.SL2";
      break;
    case Screening::kOnBadList:
      line += " refused: matches a pattern in BADNUM.SL2";
      break;
    case Screening::kAlreadyVerified:
      line += " refused: already verified (on VERIFY.SL2)";
      break;
  }
  s.Log(line);
}

void PasswordsDiffer(Session& s) {
  s.Log("callback password entries differ");
}

std::string MomentText(const Session& s, int64_t unixTime) {
  const LocalTime t = s.ToLocal(unixTime);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d ", t.date.month, t.date.day, t.date.year);
  return buf + ClockText(t.seconds);
}

std::string LimitsText(const Session& s, std::span<const LimitReached> reached) {
  const Call& call = s.call();
  std::string text;
  for (const LimitReached& r : reached) {
    if (!text.empty()) text += "; ";
    if (r.kind == LimitKind::kDial) {
      text += "dial limit " + r.limit.Text() + " reached for " + call.phone.localNumber + " (" +
              PlainNumber(r.counted) + " dial-backs)";
    } else {
      text += "caller limit " + r.limit.Text() + " reached for user " +
              PlainNumber(call.host.UserNumber()) + " " + Quoted(call.callerName) + " (" +
              PlainNumber(r.counted) + " unverified dial-backs)";
    }
    text += " until " + MomentText(s, r.until);
  }
  return text;
}

void LimitRefused(Session& s, std::span<const LimitReached> reached, bool atDialBack) {
  const Call& call = s.call();
  std::string line = atDialBack
                         ? "dial-back to " + Number(call) + " refused, another node came first: "
                         : "number " + Number(call) + " refused: ";
  s.Log(line + LimitsText(s, reached), LogLevel::kWarning);
}

void HistoryFailed(Session& s, std::string_view doing, std::string_view then, const Failure& f) {
  s.Log(DescribeFailure(f) + ", " + std::string(doing) + ": " + std::string(then),
        LogLevel::kWarning);
}

void HistoryBusy(Session& s, std::string_view doing, std::string_view then, double waited) {
  s.Log(std::string(kHistoryFile) + " stayed locked for " + PlainNumber(std::lround(waited)) +
            " seconds, " + std::string(doing) + ": " + std::string(then),
        LogLevel::kWarning);
}

void Dialling(Session& s, int attempt) {
  s.Log(AttemptOf(s.call(), attempt) + ": dialling " + s.call().phone.localNumber);
}

void AttemptEnded(Session& s, int attempt, Attempt how) {
  Call& call = s.call();
  switch (how) {
    case Attempt::kConnected:
      s.Log(AttemptOf(call, attempt) + ": connected");
      return;
    case Attempt::kNoCarrier:
      s.Log(AttemptOf(call, attempt) + ": no carrier within " +
            PlainNumber(call.door.secondsPerDial) + " seconds");
      return;
    case Attempt::kCarrierStays:
      s.Log(AttemptOf(call, attempt) + ": the carrier stayed up through every hang-up");
      return;
  }
}

void ModemKeepsCarrier(Session& s) {
  s.Log(
      "the modem kept the carrier through DTR, +++ATH0 and the guarded escape: set it to hang "
      "up on DTR (AT&D2) and to report the real carrier (AT&C1), stored with AT&W",
      LogLevel::kWarning);
}

void DialBackFailed(Session& s, int attempts) {
  Call& call = s.call();
  if (attempts <= 0) {
    s.Log("dial-back failed: no attempts configured (DialAttempts " +
          PlainNumber(call.door.dialAttempts) + ")");
    return;
  }
  s.Log("dial-back failed after " + PlainNumber(attempts) + " of " +
        PlainNumber(call.door.dialAttempts) + " attempts");
}

void DialBackSkipped(Session& s) {
  s.Log("dial-back skipped: local session");
}

void DialBackWithoutModemLines(Session& s) {
  Call& call = s.call();
  const std::string line =
      "dial-back given up: the line has no modem lines (DTR and DCD), so the door can neither "
      "hang up nor see the call back";
  s.Log(line, LogLevel::kWarning);
  if (!s.IsTheLine(STDERR_FILENO)) call.diagnostic = line;
}

void Verified(Session& s) {
  Call& call = s.call();
  AccountProfile p = call.user.Profile();
  s.Log("verified " + Number(call) + ": time limit " + PlainNumber(p.timeLimit) +
        " minutes, access " + PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2) +
        ", ratio 1:" + PlainNumber(p.ulDlRatio) + ", " + ExpiryOf(call.user));
}

void WrongPasswords(Session& s) {
  s.Log("three wrong passwords after the callback: hanging up");
}

void Ended(Session& s, DoorEnd::Why why) {
  Call& call = s.call();
  switch (why) {
    case DoorEnd::Why::kCarrierLost:
      s.Log("carrier lost during " + std::string(call.stage));
      return;
    case DoorEnd::Why::kTimeUp:
      s.Log("time used up during " + std::string(call.stage));
      return;
    case DoorEnd::Why::kSignal:
      s.Log("ended by a signal during " + std::string(call.stage));
      return;
    case DoorEnd::Why::kNormal:
    case DoorEnd::Why::kFatal:
      return;
  }
}

void EndStepFailed(Session& s, std::string_view step, const Failure& f) {
  try {
    s.Log(DescribeFailure(f) + " while " + std::string(step) + "; the door was already ending",
          LogLevel::kWarning);
  } catch (const std::bad_alloc&) {
    // No memory left to say it with; the end goes on all the same.
  }
}

std::string EndingText(Ending ending) {
  switch (ending) {
    case Ending::kAnsweredNo:
      return "answered no";
    case Ending::kLongDistance:
      return "long distance";
    case Ending::kAlreadyVerified:
      return "already verified";
    case Ending::kLimitReached:
      return "limit reached";
    case Ending::kRefused:
      return "refused";
    case Ending::kGaveUpDialling:
      return "gave up dialling";
    case Ending::kThreeWrongPasswords:
      return "three wrong passwords";
    case Ending::kVerified:
      return "verified";
  }
  return "answered no";
}

void CallEnded(Session& s, DoorEnd::Why why, int failure, double seconds) {
  std::string how;
  switch (why) {
    case DoorEnd::Why::kFatal:
      how = "failure " + PlainNumber(failure);
      break;
    case DoorEnd::Why::kTimeUp:
      how = "time used up";
      break;
    case DoorEnd::Why::kSignal:
      how = "ended by a signal";
      break;
    case DoorEnd::Why::kCarrierLost:
      // The final hang-up ends on the carrier it drops.
      how = s.call().ending == Ending::kThreeWrongPasswords ? EndingText(s.call().ending)
                                                            : "carrier lost";
      break;
    case DoorEnd::Why::kNormal:
      how = EndingText(s.call().ending);
      break;
  }
  s.Log("call ended: " + how + ", " + PlainNumber(std::lround(std::max(seconds, 0.0))) +
        " seconds");
}

std::string Failed(Session& s, const Failure& f) {
  std::string line = DescribeFailure(f) + " during " + std::string(s.call().stage);
  s.Log(line, LogLevel::kError);
  return line;
}

namespace {

std::string MailLine(Session& s, Mail kind) {
  std::string line = kind == Mail::kVerification    ? "verification mail"
                     : kind == Mail::kRefusedNumber ? "refused-number mail"
                                                    : "limit mail";
  return line + " to " + Quoted(TrimSpaces(FieldText(s.call().door.sendMailTo)));
}

}  // namespace

void MailLeftRunning(Session& s, Mail kind) {
  s.Log(MailLine(s, kind) +
        ": the door ended while SLMAIL ran; SLMAIL is left to finish, TEMP.TXT goes after it");
}

std::string MailStoppedLine(Session& s, Mail kind, double limit) {
  return MailLine(s, kind) + ": SLMAIL still ran after " + PlainNumber(std::lround(limit)) +
         " seconds and was ended; TEMP.TXT removed";
}

void MailLockBusy(Session& s, Mail kind, double waited, const LockHolder& holder) {
  std::string who = "an unnamed program";
  if (holder.pid > 0) {
    who = "PID " + PlainNumber(holder.pid) + " " + Quoted(holder.program);
    if (kill(holder.pid, 0) != 0 && errno == ESRCH) who += " (no longer running)";
  }
  s.Log(MailLine(s, kind) + " not sent: the mail lock VOUCHLN.LCK stayed held for " +
            PlainNumber(std::lround(waited)) + " seconds, by " + who,
        LogLevel::kWarning);
}

void MailPosted(Session& s, Mail kind, const RunResult& r, double limit) {
  std::string line = MailLine(s, kind);
  if (r.stopped) {
    s.Log(MailStoppedLine(s, kind, limit), LogLevel::kWarning);
  } else if (!r.started) {
    s.Log(line + " not sent: SLMAIL not found on PATH or not executable", LogLevel::kWarning);
  } else if (r.signal != 0) {
    s.Log(line + ": SLMAIL ended by signal " + PlainNumber(r.signal) + " (" + strsignal(r.signal) +
              ")",
          LogLevel::kWarning);
  } else {
    s.Log(line + ": SLMAIL exit status " + PlainNumber(r.status),
          r.status == 0 ? LogLevel::kInfo : LogLevel::kWarning);
  }
}

}  // namespace vl::events
