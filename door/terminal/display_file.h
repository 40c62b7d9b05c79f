// The sysop's display files: NAME.ANS or NAME.TXT by AnsiMode.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session/session.h"

namespace vl {

void ShowFile(Session& s, std::string_view baseName);

}  // namespace vl
