// The verified caller's account upgrade, VERIFY.SL2 entry and summary.
#pragma once

#include "door/callback/outcome.h"
#include "door/session/session.h"

namespace vl {

// kDone once the summary and the sysop's mail are through.
OneOf<Outcome::kDone> UpgradeAccount(Session& s);

}  // namespace vl
