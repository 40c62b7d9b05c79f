// The callback password: chosen before the hang-up, checked after the
// callback.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// Repeats until the two entries agree: kPasswordChosen.
OneOf<Outcome::kPasswordChosen> EnterCallbackPassword(Session& s);
// kPasswordMatched within three tries, else kThreeMisses.
OneOf<Outcome::kPasswordMatched, Outcome::kThreeMisses> CheckCallbackPassword(Session& s);

}  // namespace vl
