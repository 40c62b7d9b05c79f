// The question every call opens with, and the road back to it.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// FIRST shown, then "Do you wish to continue?": kYes or kNo.
OneOf<Outcome::kYes, Outcome::kNo> AskToContinue(Session& s);

}  // namespace vl
