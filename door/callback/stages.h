// The verification stages; each returns the stage that follows or ends the
// door.
#pragma once

#include "door/session/session.h"

namespace vl {

Stage EnterPhoneNumber(Session& s);
Stage ScreenNumber(Session& s);
Stage EnterCallbackPassword(Session& s);
Stage DialBack(Session& s);
Stage CheckCallbackPassword(Session& s);
Stage UpgradeAccount(Session& s);
Stage FinalHangUp(Session& s);

// Pauses `n` whole seconds from the clock rounded to the second; a wrap past
// midnight ends it at once. The carrier watch runs between polls.
void WaitSeconds(Session& s, int n);

}  // namespace vl
