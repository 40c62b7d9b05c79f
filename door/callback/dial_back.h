// The disconnect question, the hang-up and dial-back, and the final hang-up
// after three wrong passwords; with the clock-driven waits they use.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// A modem whose carrier survives both hang-ups would keep the door (its
// carrier watch off) dropping DTR for ever; after this many rounds within one
// attempt the door gives up as when every attempt has failed.
inline constexpr int kHangUpRounds = 3;

// The silence on each side of a guarded "+++": more than the modem's default
// guard time of one second, with room for the bytes still on the wire.
inline constexpr double kEscapeGuard = 1.5;

// Polls for a carrier until `seconds` have passed from the clock rounded to
// the whole second, or the clock wraps at midnight. True once a carrier is
// present; a negative `seconds` does not test at all.
bool WaitForCarrier(Session& s, int seconds);

// Pauses `n` whole seconds from the clock rounded to the second; a wrap past
// midnight ends it at once. The carrier watch runs between polls.
void WaitSeconds(Session& s, int n);

// The dial-back in three stages, the carrier watch off for the middle one
// alone. The disconnect question: kNo; kLimitReached when another node took
// the last dial-back a callback limit allows; kHangUp once
// "Disconnecting..." is said and the caller was given three seconds to hang
// up; kLocalSession when there is no line to dial on.
using DisconnectOutcome =
    OneOf<Outcome::kNo, Outcome::kLimitReached, Outcome::kHangUp, Outcome::kLocalSession>;
DisconnectOutcome DialBack(Session& s);
// The hang-up and the attempts: kConnected once a callback has a carrier,
// kGaveUp when every attempt has failed.
OneOf<Outcome::kConnected, Outcome::kGaveUp> HangUpAndDialBack(Session& s);
// Two seconds for the modems, then WELCOME: kGreeted.
OneOf<Outcome::kGreeted> GreetCallee(Session& s);
// kDone after both hang-up rounds, unless the carrier-lost end comes first.
OneOf<Outcome::kDone> FinalHangUp(Session& s);

}  // namespace vl
