// The ten digits of the caller's number, typed into a masked field.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// kNumberEntered once ten digits and ENTER have come.
OneOf<Outcome::kNumberEntered> EnterPhoneNumber(Session& s);

}  // namespace vl
