// The sysop log's events: every line the door writes there is made here, and
// reaches the log through the session. Never a password, in any form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/limits/history.h"
#include "door/session/session.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/runner.h"

namespace vl::events {

// Before the call: the door's own setup.
void ConfigNotRun(Session& s);
void DoorDirWritable(Session& s, std::string_view dir);

// What the caller's line's locks met when it was opened, as it was or as
// it failed; for a failure, returns the one to end with (a refusal's words
// naming its holder).
void LineLocks(Session& s);
Failure LineOpenFailed(Session& s, const Failure& f);

// Start-up done: who called, and on which line (`device` may be "").
void CallStarted(Session& s, std::string_view device, int32_t speed);
// The line opened has no modem lines to hang up with or to see a call on.
void LineWithoutModemLines(Session& s, std::string_view device);

enum class Screening {
  kAccepted,
  kLongDistance,
  kExchange911,
  kAreaCode911,
  kNotOnGoodList,
  kOnBadList,
  kAlreadyVerified,
};
void NumberScreened(Session& s, Screening outcome);

void PasswordsDiffer(Session& s);

// "mm-dd-yyyy hh:mm:ss" of a Unix time on the local clock.
std::string MomentText(const Session& s, int64_t unixTime);
// "dial limit 3 per 24h reached for 5551234 (3 dial-backs) until ...", the
// limits joined by "; ".
std::string LimitsText(const Session& s, std::span<const LimitReached> reached);
// A callback limit refused the number, at screening or (`atDialBack`) just
// before the hang-up, where another node took the last dial-back first.
void LimitRefused(Session& s, std::span<const LimitReached> reached, bool atDialBack);
// VOUCHLN.HIS failed or stayed locked while `doing`; the limits go on
// without it, and `then` says what that costs.
void HistoryFailed(Session& s, std::string_view doing, std::string_view then, const Failure& f);
void HistoryBusy(Session& s, std::string_view doing, std::string_view then, double waited);

// One dial-back attempt: the dial, then how it ended.
void Dialling(Session& s, int attempt);
enum class Attempt { kConnected, kNoCarrier, kCarrierStays };
void AttemptEnded(Session& s, int attempt, Attempt how);
// The carrier outlasted every way of hanging up: the modem's settings are
// to blame, and the warning says which to set.
void ModemKeepsCarrier(Session& s);
// No callback connected; `attempts` made (0: none configured).
void DialBackFailed(Session& s, int attempts);
void DialBackSkipped(Session& s);
// Nothing can be hung up or seen on a line without modem lines: the
// dial-back gives up before it starts, and says why on stderr too.
void DialBackWithoutModemLines(Session& s);

// The upgrade written: the caller's new limits as the user record holds them.
void Verified(Session& s);
void WrongPasswords(Session& s);

// The ends that cut in: carrier lost, time used up, an end signal; the
// stage they cut into. A normal end says nothing.
void Ended(Session& s, DoorEnd::Why why);

// How the call's last line names an ending.
std::string EndingText(Ending ending);

// The call's last line: how it ended (`failure` is the number when it was
// a failure) and how long it lasted.
void CallEnded(Session& s, DoorEnd::Why why, int failure, double seconds);

// A failure with its file or device and the system's own text; returns the
// line, for a door that has no screen to show it on.
std::string Failed(Session& s, const Failure& f);

// A clean-up step that failed while the door was already ending (`step`
// says which): logged, and the end goes on as it was.
void EndStepFailed(Session& s, std::string_view step, const Failure& f);

enum class Mail { kVerification, kRefusedNumber, kLimitRefusal };
// `limit`: the seconds SLMAIL had, for a run ended at its limit.
void MailPosted(Session& s, Mail kind, const RunResult& r, double limit);
// The line for a run ended at its limit (also logged by the watcher).
std::string MailStoppedLine(Session& s, Mail kind, double limit);
// Another door's mail (or whoever holds the lock) outlasted the wait.
void MailLockBusy(Session& s, Mail kind, double waited, const LockHolder& holder);
// The door ended while SLMAIL ran: it is left to finish the mail.
void MailLeftRunning(Session& s, Mail kind);

// The log's quoting of a text from outside (platform/log.h).
using vl::Quoted;

}  // namespace vl::events
