#include "door/callback/dial_back.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/text.h"
#include "door/callback/limits.h"
#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace vl {

namespace {

// A carrier coming up wakes no descriptor, so the wait for it looks this
// often.
constexpr double kCarrierPoll = 0.05;
constexpr double kDay = 86400.0;

// The time-of-day clock as the DOS waits read it: the end counted from the
// start rounded to the whole second, and a reading below the one before
// (midnight) ending the wait at once.
class Deadline {
 public:
  Deadline(Session& s, int seconds)
      : s_(s), last_(s.TimeOfDay()), end_(std::round(last_) + seconds) {}

  // A step boundary, then one look at the clock.
  bool Running() {
    double now = s_.TimeOfDay();
    bool wrapped = now < last_;
    last_ = now;
    return !wrapped && now < end_;
  }
  // Never idles past midnight, where the wait ends.
  double Left() const { return std::min(end_, kDay) - last_; }

 private:
  Session& s_;
  double last_;
  double end_;
};

// A command line for the modem, sent waiting for the line so that no byte
// of it is dropped while the carrier is down.
void ModemCommand(Session& s, const std::string& line) {
  s.SetSendMode(SendMode::kAlwaysWait);
  s.terminal().Send(line + "\r\n");
  s.SetSendMode(SendMode::kDropWithoutCarrier);
}

// Nothing sent for at least `seconds`, counted on the time-of-day clock
// across midnight.
void Silence(Session& s, double seconds) {
  double last = s.TimeOfDay();
  double quiet = 0;
  while (quiet < seconds) {
    s.Pause(seconds - quiet);
    double now = s.TimeOfDay();
    quiet += now >= last ? now - last : now + kDay - last;
    last = now;
  }
}

// The escape a modem not set for the time-independent one needs: its guard
// time (S12, a second by default) of silence on both sides of "+++", then
// the command alone.
void GuardedEscape(Session& s) {
  Silence(s, kEscapeGuard);
  s.SetSendMode(SendMode::kAlwaysWait);
  s.terminal().Send("+++");
  s.SetSendMode(SendMode::kDropWithoutCarrier);
  Silence(s, kEscapeGuard);
  s.SetSendMode(SendMode::kAlwaysWait);
  s.terminal().Send("ATH0\r");
  s.SetSendMode(SendMode::kDropWithoutCarrier);
}

// A modem hangs up once it has read the command and answered it, so the
// carrier may take a moment to fall: true once it has, within `seconds`.
bool CarrierFalls(Session& s, double seconds) {
  double last = s.TimeOfDay();
  double waited = 0;
  while (!s.CarrierLost()) {
    if (waited >= seconds) return false;
    s.Pause(std::min(seconds - waited, kCarrierPoll));
    double now = s.TimeOfDay();
    waited += now >= last ? now - last : now + kDay - last;
    last = now;
  }
  return true;
}

// DTR drop and "+++ATH0" until the carrier is gone; a carrier that survives
// both gets the guarded escape before the next round. False when it
// outlasts kHangUpRounds rounds.
bool HangUp(Session& s, int attempt) {
  for (int round = 1; round <= kHangUpRounds; ++round) {
    s.SetDtr(false);
    s.terminal().LocalColor(2);
    s.terminal().LocalWrite("Attempt #" + ConsoleNumber(attempt));
    s.terminal().LocalColor(15);
    s.terminal().LocalLine("Dropping DTR");
    WaitSeconds(s, 3);
    s.terminal().LocalLine("Raising DTR");
    s.SetDtr(true);
    // A modem set to ignore DTR (AT&D0) still takes the command.
    bool keptThroughDtr = !s.CarrierLost();
    ModemCommand(s, "+++ATH0");
    if (s.CarrierLost()) return true;
    // A carrier that came back after the command is a new call, not a
    // modem deaf to it: the next round starts again with DTR.
    if (!keptThroughDtr) continue;
    GuardedEscape(s);
    if (CarrierFalls(s, kEscapeGuard)) return true;
  }
  return false;
}

// The attempts, with the carrier watch off; true once the callback connects.
bool HangUpAndDial(Session& s) {
  Call& call = s.call();
  // A modem that cannot be seen is not hung up six times and waited for.
  if (call.door.dialAttempts >= 1 && !s.LineHasModemLines()) {
    events::DialBackWithoutModemLines(s);
    return false;
  }
  int attempt = 1;
  for (; attempt <= call.door.dialAttempts; ++attempt) {
    if (!HangUp(s, attempt)) {
      events::AttemptEnded(s, attempt, events::Attempt::kCarrierStays);
      events::ModemKeepsCarrier(s);
      break;
    }
    WaitSeconds(s, 4);
    events::Dialling(s, attempt);
    ModemCommand(s, TrimSpaces(FieldText(call.door.dialCommand)) + " " + call.phone.localNumber);
    s.terminal().LocalLine("Dialing " + call.phone.localNumber + "...");
    if (WaitForCarrier(s, call.door.secondsPerDial)) {
      events::AttemptEnded(s, attempt, events::Attempt::kConnected);
      return true;
    }
    events::AttemptEnded(s, attempt, events::Attempt::kNoCarrier);
  }
  events::DialBackFailed(s, std::min(attempt, static_cast<int>(call.door.dialAttempts)));
  return false;
}

}  // namespace

void WaitSeconds(Session& s, int n) {
  Deadline d(s, n);
  while (d.Running()) s.Pause(d.Left());
}

bool WaitForCarrier(Session& s, int seconds) {
  Deadline d(s, seconds);
  while (d.Running()) {
    if (!s.CarrierLost()) return true;
    s.Pause(std::min(d.Left(), kCarrierPoll));
  }
  return false;
}

DisconnectOutcome DialBack(Session& s) {
  ShowFile(s, display::kDisc);
  BlankLines(s, 3);
  SendText(s, "              Are you SURE you want to go on? ", pen::kBrightBlue);
  if (!AskYesNo(s, true)) return Outcome::kNo;
  if (!TakeDialBack(s)) return Outcome::kLimitReached;
  // A form feed whether or not the caller uses ANSI.
  SendLine(s, "\f");
  SendText(s, "Disconnecting...", pen::kBrightGreen);
  if (s.call().localMode) {
    events::DialBackSkipped(s);
    return Outcome::kLocalSession;
  }
  // The watch still runs here: a caller who hangs up first is a carrier loss.
  WaitSeconds(s, 3);
  // A caller who hung up in the pause's last fraction of a second would
  // otherwise be dialled: the watch's next second never comes.
  s.CheckCarrierNow();
  return Outcome::kHangUp;
}

OneOf<Outcome::kConnected, Outcome::kGaveUp> HangUpAndDialBack(Session& s) {
  if (HangUpAndDial(s)) return Outcome::kConnected;
  NoteDialOutcome(s, DialOutcome::kNoAnswer);
  return Outcome::kGaveUp;
}

OneOf<Outcome::kGreeted> GreetCallee(Session& s) {
  WaitSeconds(s, 2);
  // The modem's CONNECT text must not become the first password try.
  s.FlushInput();
  ShowFile(s, display::kWelcome);
  SendLine(s, "");
  return Outcome::kGreeted;
}

OneOf<Outcome::kDone> FinalHangUp(Session& s) {
  // The watch stays on: a modem that drops the line on DTR ends the door
  // through the carrier-lost end before the rest runs.
  s.SetDtr(false);
  WaitSeconds(s, 5);
  s.SetDtr(true);
  s.terminal().Send("+++ATH0\r\n");
  WaitSeconds(s, 4);
  s.SetDtr(false);
  WaitSeconds(s, 5);
  s.SetDtr(true);
  return Outcome::kDone;
}

}  // namespace vl
