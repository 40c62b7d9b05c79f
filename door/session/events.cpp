#include "door/session/events.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/console/cp437.h"

namespace vl::events {

namespace {

// AAA-EEE-NNNN, the number as the caller typed it.
std::string Number(const Session& s) {
  const std::string& local = s.phone.localNumber;
  if (local.size() != 7) return s.phone.areaCode + "-" + local;
  return s.phone.areaCode + "-" + local.substr(0, 3) + "-" + local.substr(3);
}

std::string AttemptOf(const Session& s, int attempt) {
  return "dial-back attempt " + PlainNumber(attempt) + " of " + PlainNumber(s.door.dialAttempts);
}

std::string ExpiryText(const UserRecord& u) {
  const auto& b = u.bytes;
  int year = b[UserRecord::kExpiryYear];
  int month = b[UserRecord::kExpiryMonth];
  int day = b[UserRecord::kExpiryDay];
  if (year == 0 && month == 0 && day == 0) return "no expiry";
  char buf[32];
  std::snprintf(buf, sizeof buf, "expiry %02d/%02d/%02d", month, day, year);
  return buf;
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x80) {
      out += c;
    } else {
      out += Utf8(Cp437ToUnicode(b));
    }
  }
  return out + "\"";
}

void ConfigNotRun(Session& s) {
  s.Log("VOUCHLN.CFG missing or short: configuration not run (run vouchset)", LogLevel::kWarning);
}

void DoorDirWritable(Session& s, std::string_view dir) {
  s.Log("door directory " + std::string(dir) + " is writable by other users", LogLevel::kWarning);
}

void CallStarted(Session& s, std::string_view device, int32_t speed) {
  std::string line = "call: user " + PlainNumber(s.host.UserNumber()) + " " + Quoted(s.callerName);
  if (s.localMode) {
    s.Log(line + ", local");
    return;
  }
  line += ", remote, COM" + PlainNumber(s.host.ComPort());
  if (!device.empty()) line += " " + std::string(device);
  s.Log(line + " at " + PlainNumber(speed) + " bps");
}

void NumberScreened(Session& s, Screening outcome) {
  std::string line = "number " + Number(s);
  switch (outcome) {
    case Screening::kAccepted:
      line += " accepted";
      break;
    case Screening::kLongDistance:
      line += " refused: long distance (home area code " +
              Quoted(TrimSpaces(FieldText(s.door.localAreaCode))) + ")";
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

void Dialling(Session& s, int attempt) {
  s.Log(AttemptOf(s, attempt) + ": dialling " + s.phone.localNumber);
}

void AttemptEnded(Session& s, int attempt, Attempt how) {
  switch (how) {
    case Attempt::kConnected:
      s.Log(AttemptOf(s, attempt) + ": connected");
      return;
    case Attempt::kNoCarrier:
      s.Log(AttemptOf(s, attempt) + ": no carrier within " + PlainNumber(s.door.secondsPerDial) +
            " seconds");
      return;
    case Attempt::kCarrierStays:
      s.Log(AttemptOf(s, attempt) + ": the carrier stayed up through every hang-up");
      return;
  }
}

void DialBackFailed(Session& s, int attempts) {
  if (attempts <= 0) {
    s.Log("dial-back failed: no attempts configured (DialAttempts " +
          PlainNumber(s.door.dialAttempts) + ")");
    return;
  }
  s.Log("dial-back failed after " + PlainNumber(attempts) + " of " +
        PlainNumber(s.door.dialAttempts) + " attempts");
}

void DialBackSkipped(Session& s) {
  s.Log("dial-back skipped: local session");
}

void Verified(Session& s) {
  AccountProfile p = s.user.Profile();
  s.Log("verified " + Number(s) + ": time limit " + PlainNumber(p.timeLimit) + " minutes, access " +
        PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2) +
        ", ratio 1:" + PlainNumber(p.ulDlRatio) + ", " + ExpiryText(s.user));
}

void WrongPasswords(Session& s) {
  s.Log("three wrong passwords after the callback: hanging up");
}

void Ended(Session& s, DoorEnd::Why why) {
  switch (why) {
    case DoorEnd::Why::kCarrierLost:
      s.Log("carrier lost during " + std::string(s.stage));
      return;
    case DoorEnd::Why::kTimeUp:
      s.Log("time used up during " + std::string(s.stage));
      return;
    case DoorEnd::Why::kSignal:
      s.Log("ended by a signal during " + std::string(s.stage));
      return;
    case DoorEnd::Why::kNormal:
    case DoorEnd::Why::kFatal:
      return;
  }
}

std::string Failed(Session& s, const Failure& f) {
  std::string line = DescribeFailure(f) + " during " + std::string(s.stage);
  s.Log(line, LogLevel::kError);
  return line;
}

namespace {

std::string MailLine(Session& s, Mail kind) {
  std::string line = kind == Mail::kVerification ? "verification mail" : "refused-number mail";
  return line + " to " + Quoted(TrimSpaces(FieldText(s.door.sendMailTo)));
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
