// The typed number against the area code, 911 and the three lists.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// kAccepted, kLongDistance, kAlreadyVerified, or kRefused (mailed to the
// sysop).
using ScreeningOutcome =
    OneOf<Outcome::kAccepted, Outcome::kLongDistance, Outcome::kAlreadyVerified, Outcome::kRefused>;
ScreeningOutcome ScreenNumber(Session& s);

}  // namespace vl
