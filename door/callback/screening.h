// The typed number against the area code, 911 and the three lists.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// kAccepted, kLongDistance, kAlreadyVerified, kRefused (mailed to the
// sysop), or kLimitReached when a callback limit refuses a number the lists
// pass.
using ScreeningOutcome =
    OneOf<Outcome::kAccepted, Outcome::kLongDistance, Outcome::kAlreadyVerified, Outcome::kRefused,
          Outcome::kLimitReached>;
ScreeningOutcome ScreenNumber(Session& s);

}  // namespace vl
