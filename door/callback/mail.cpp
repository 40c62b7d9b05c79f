#include "door/callback/mail.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>
#include <span>

#include "common/text.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

namespace {

constexpr char kTempFile[] = "TEMP.TXT";
// Shared by every door run in the directory; see PostMail.
constexpr char kLockFile[] = "VOUCHLN.LCK";
// The mail utility, as its runs are noted in the lock file.
constexpr char kUtility[] = "SLMAIL";
constexpr char kSignature[] = "\\grForwarded via \\lgVouchline v0.09\\wh By Tessavar";

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// EEE-NNNN: the area code is never shown.
std::string PhoneText(const Call& call) {
  const auto& d = call.phoneDigits;
  return std::string(d.begin() + 3, d.begin() + 6) + "-" + std::string(d.begin() + 6, d.end());
}

std::string DateText(const Date& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", date.month, date.day, date.year);
  return buf;
}

// The name as the mail shows it: a control code (a CR or LF above all)
// would start a line of its own, such as a forged "Phone:" line, or move
// the sysop's cursor.
std::string NameText(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// A DOS program ended its console lines with CR LF; a Linux one writes LF
// alone, which on the PC console would only move down.
std::string ConsoleLines(const std::string& output) {
  std::string out;
  out.reserve(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) out += '\r';
    out += output[i];
  }
  return out;
}

}  // namespace

std::string VerificationMailText(const Call& call) {
  AccountProfile p = call.user.Profile();
  return Lines({
      "",
      "\\rd" + NameText(call.callerName) + "\\no successfully completed CallBack Verification!",
      "",
      "\\lcPhone:   \\no" + PhoneText(call),
      "\\lcTime:    \\no" + PlainNumber(p.timeLimit) + " minutes.",
      "\\lcAccess:  \\no" + PlainNumber(p.accessLevel) + "/" + PlainNumber(p.accessLevel2),
      "\\lcRatio:   \\no1:" + PlainNumber(p.ulDlRatio),
      "",
      "",
      kSignature,
  });
}

std::string RefusedNumberMailText(Session& s) {
  return Lines({
      "",
      "\\rd" + NameText(s.call().callerName) + "\\no has entered an INVALID NUMBER!",
      "",
      "\\lcPhone:   \\no" + PhoneText(s.call()),
      "\\lcTime:    \\no" + ClockText(s.TimeOfDay()),
      "\\lcDate:    \\no" + DateText(s.Today()),
      "",
      "",
      kSignature,
  });
}

std::string LimitMailText(Session& s, std::span<const LimitReached> reached) {
  std::string text = Lines({
      "",
      "\\rd" + NameText(s.call().callerName) + "\\no was refused a callback: too many of late!",
      "",
      "\\lcPhone:   \\no" + PhoneText(s.call()),
  });
  for (const LimitReached& r : reached) {
    text += Lines({"\\lcLimit:   \\no" +
                   std::string(r.kind == LimitKind::kDial ? "dial limit " : "caller limit ") +
                   r.limit.Text() + ", until " + events::MomentText(s, r.until)});
  }
  return text + Lines({
                    "\\lcTime:    \\no" + ClockText(s.TimeOfDay()),
                    "\\lcDate:    \\no" + DateText(s.Today()),
                    "",
                    "",
                    kSignature,
                });
}

// Each inserted value is one argument, whatever it holds; the fixed words are
// split as the DOS command line split them, so the subject is the two
// arguments "CallBack" and "Verification".
std::vector<std::string> MailCommand(const Call& call) {
  std::vector<std::string> argv = {kUtility, "S", "MAIL"};
  argv.insert(argv.end(), {"-t", TrimSpaces(FieldText(call.door.sendMailTo))});
  argv.insert(argv.end(), {"-s", "CallBack", "Verification"});
  argv.insert(argv.end(), {"-f", call.callerName});
  argv.insert(argv.end(), {"-x", kTempFile});
  argv.insert(argv.end(), {"-p", call.hostDir});
  return argv;
}

void SendVerificationMail(Session& s) {
  PostMail(s, VerificationMailText(s.call()), events::Mail::kVerification);
}

void SendRefusedNumberMail(Session& s) {
  PostMail(s, RefusedNumberMailText(s), events::Mail::kRefusedNumber);
}

void SendLimitMail(Session& s, std::span<const LimitReached> reached) {
  PostMail(s, LimitMailText(s, reached), events::Mail::kLimitRefusal);
}

namespace {

// The mail lock taken within the wait's bound, and a last holder's utility
// still at TEMP.TXT waited out within the same bound: one that closed the
// descriptor it inherited, its door killed, though the lock is free. False:
// a holder that never let go costs this mail (said in the log), not the
// call.
bool TurnCame(Session& s, DirLock& lock, events::Mail kind, double giveUpAt) {
  const double waited = s.call().mailLimits.lockWait;
  if (!lock.held()) {
    events::MailLockBusy(s, kind, waited, NamedHolder(kLockFile));
    return false;
  }
  while (lock.before().program == kUtility && StillRuns(lock.before())) {
    if (s.Monotonic() >= giveUpAt) {
      lock.Release();
      events::MailLockBusy(s, kind, waited, lock.before());
      return false;
    }
    s.Pause(kRunSlice);
  }
  return true;
}

// Any end between the write of TEMP.TXT and its removal (carrier lost, a
// signal, a failure) leaves neither the mail text in the door's directory
// nor the lock held, unless the utility was left running: then its watcher
// removes TEMP.TXT, holding the lock.
class CleanUpOnThrow {
 public:
  CleanUpOnThrow(Session& s, events::Mail kind, File& f, DirLock& lock)
      : s_(s), kind_(kind), f_(f), lock_(lock), unwinding_(std::uncaught_exceptions()) {}
  ~CleanUpOnThrow() {
    if (std::uncaught_exceptions() <= unwinding_) return;
    if (leftRunning) {
      try {
        events::MailLeftRunning(s_, kind_);
      } catch (const std::bad_alloc&) {
        // No memory left to say it with; the end goes on all the same.
      }
      return;
    }
    try {
      f_.Close();
      RemoveOwnFile(kTempFile);
    } catch (const Failure& e) {
      events::EndStepFailed(s_, "removing TEMP.TXT", e);
    } catch (const std::bad_alloc&) {
      events::EndStepFailed(s_, "removing TEMP.TXT", Failure(failure::kOutOfMemory));
    }
    lock_.Release();
  }
  CleanUpOnThrow(const CleanUpOnThrow&) = delete;
  CleanUpOnThrow& operator=(const CleanUpOnThrow&) = delete;

  // Set when the door ends while the utility runs: it is left to post the
  // mail.
  bool leftRunning = false;

 private:
  Session& s_;
  events::Mail kind_;
  File& f_;
  DirLock& lock_;
  int unwinding_;
};

// SLMAIL on TEMP.TXT, the carrier watch and the end signals going on while
// it runs. The utility holds the lock as long as it runs, even if the door
// is killed outright, so no other door replaces TEMP.TXT under it.
RunResult RunUtility(Session& s, DirLock& lock, events::Mail kind, CleanUpOnThrow& cleanUp) {
  const MailLimits limits = s.call().mailLimits;
  RunHooks hooks;
  hooks.tick = [&] {
    try {
      s.Step();
      lock.Keep();
    } catch (...) {
      // Whatever ends the door here ends it with the utility running.
      cleanUp.leftRunning = true;
      throw;
    }
  };
  hooks.keepFd = lock.fd();
  hooks.started = [&](int pid) { lock.Note(pid, kUtility); };
  hooks.afterExit = [] { RemoveOwnFile(kTempFile); };
  hooks.limit = limits.run;
  hooks.killGrace = limits.killGrace;
  hooks.afterStop = [line = events::MailStoppedLine(s, kind, limits.run)] {
    LogEvent(line, LogLevel::kWarning);
  };
  return s.Run(MailCommand(s.call()), hooks);
}

}  // namespace

void PostMail(Session& s, const std::string& text, events::Mail kind) {
  s.Step();
  const MailLimits limits = s.call().mailLimits;
  // One door at a time from the write of TEMP.TXT to its removal: doors on
  // other nodes may share the directory, and the name is fixed.
  const double giveUpAt = s.Monotonic() + limits.lockWait;
  DirLock lock(kLockFile, [&] {
    if (s.Monotonic() >= giveUpAt) return false;
    s.Pause(kRunSlice);
    return true;
  });
  if (!TurnCame(s, lock, kind, giveUpAt)) return;
  lock.Note(getpid(), "vouchln");
  File f(kTempFile, OpenMode::kCreateOwn);
  {
    CleanUpOnThrow cleanUp(s, kind, f, lock);
    f.WriteAt(0,
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    f.Close();
    // A utility that cannot be found goes unnoticed on the screen, not in
    // the log.
    RunResult r = RunUtility(s, lock, kind, cleanUp);
    events::MailPosted(s, kind, r, limits.run);
    if (!r.output.empty()) s.terminal().LocalWrite(ConsoleLines(r.output));
    s.Step();
  }
  try {
    RemoveOwnFile(kTempFile);
  } catch (const Failure& e) {
    // The utility may have taken the file away itself.
    if (e.number() != failure::kFileNotFound) {
      lock.Release();
      throw;
    }
  }
  // Children the utility left behind hold a copy of the lock; the mail is
  // done with.
  lock.Release();
}

}  // namespace vl
