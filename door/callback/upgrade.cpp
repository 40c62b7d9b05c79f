#include "door/callback/stages.h"

namespace vl {

// Not built yet: the door ends here.
Stage CheckCallbackPassword(Session& s) { s.EndDoor(); }
Stage UpgradeAccount(Session& s) { s.EndDoor(); }

}  // namespace vl
