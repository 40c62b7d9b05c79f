#include "door/callback/stages.h"

namespace vl {

// Not built yet: the door ends here.
Stage DialBack(Session& s) {
  s.EndDoor();
}
Stage FinalHangUp(Session& s) {
  s.EndDoor();
}
void WaitSeconds(Session&, int) {}

}  // namespace vl
