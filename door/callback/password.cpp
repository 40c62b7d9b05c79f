#include "door/callback/stages.h"

namespace vl {

// Not built yet: the door ends here.
Stage EnterCallbackPassword(Session& s) { s.EndDoor(); }

}  // namespace vl
