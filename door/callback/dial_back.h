// The dial-back's clock-driven waits, apart so they can be tested alone.
#pragma once

#include "door/session/session.h"

namespace vl {

// A modem whose carrier survives both hang-ups would keep the door (its
// carrier watch off) dropping DTR for ever; after this many rounds within one
// attempt the door gives up as when every attempt has failed.
inline constexpr int kHangUpRounds = 3;

// Polls for a carrier until `seconds` have passed from the clock rounded to
// the whole second, or the clock wraps at midnight. True once a carrier is
// present; a negative `seconds` does not test at all.
bool WaitForCarrier(Session& s, int seconds);

}  // namespace vl
