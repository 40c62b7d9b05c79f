// GOODNUM.SL2, BADNUM.SL2 and VERIFY.SL2 as the door reads them: once, front
// to back, through a fixed buffer, so a list of any length costs the same
// memory. A list may be a FIFO or a device: the reading never blocks, and
// `tick` (the session's step boundary) runs at every chunk and every wait,
// so it can end the door there.
#pragma once

#include <string>
#include <string_view>

#include "door/lists/list_items.h"
#include "door/lists/verify_list.h"
#include "platform/stream_read.h"

namespace vl {

// The lists' names in the door directory, in the order screening reads
// them: the allowed list (optional), the refused list, the verified list.
inline constexpr char kGoodList[] = "GOODNUM.SL2";
inline constexpr char kBadList[] = "BADNUM.SL2";
inline constexpr char kVerifyList[] = "VERIFY.SL2";

// True when some item of GOODNUM.SL2 matches by either rule (the whole file
// is read). Call only when the file exists.
bool GoodListAllows(const std::string& path, std::string_view localNumber, const Tick& tick = {});
// True at the first BADNUM.SL2 item matching by the pattern rule.
bool BadListRefuses(const std::string& path, std::string_view localNumber, const Tick& tick = {});
// True at the first VERIFY.SL2 record whose number line equals the number.
bool AlreadyVerified(const std::string& path, std::string_view localNumber, const Tick& tick = {});

}  // namespace vl
