// Case as DOS ignored it: only a-z fold; accented CP437 letters stay as they
// are. File names, the password checks and the yes/no keys all go by it.
#pragma once

#include <string>
#include <string_view>

namespace vl {

std::string UpperAZ(std::string_view text);
bool EqualIgnoringAZCase(std::string_view a, std::string_view b);

}  // namespace vl
