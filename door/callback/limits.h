// The callback limits: how often one number may be dialled back, and how
// often one user may reach the dial-back unverified, counted in VOUCHLN.HIS
// over every caller and node. With no limit set (call().limits) none of
// these opens the file.
#pragma once

#include <string_view>

#include "door/limits/history.h"
#include "door/session/session.h"

namespace vl {

// The line shown when there is no LIMIT display file.
inline constexpr std::string_view kLimitLine =
    "Too many callbacks of late: please try again later.";

// How long a door waits for another's hold on VOUCHLN.HIS before it goes on
// without it.
inline constexpr double kHistoryLockWait = 10;

// At screening, once the lists have passed the number: true when a limit
// refuses it. LIMIT (or kLimitLine) has been shown and the pause made, as
// after LONG; the call goes back to the opening question.
bool RefusedByLimits(Session& s);

// Just before the hang-up: the dial-back is counted (its record appended)
// under the exclusive lock, unless another node has taken the last one since
// screening; then it is refused as at screening, and false.
bool TakeDialBack(Session& s);

// The outcome of this call's dial-back, into its record.
void NoteDialOutcome(Session& s, DialOutcome outcome);

}  // namespace vl
