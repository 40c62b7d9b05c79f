// CP437 byte-text helpers.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Blanks (spaces only) removed at both ends / at the end.
std::string TrimSpaces(std::string_view text);
std::string TrimTrailingSpaces(std::string_view text);
// Text fitted to `width`: cut, or filled with spaces.
std::string FitText(std::string_view text, size_t width);
// Plain digits with a leading minus when negative ("-5", "60").
std::string PlainNumber(long value);
// The console's PRINT form: a blank or minus for the sign, the digits and one
// trailing blank (" 3600 ").
std::string ConsoleNumber(long value);

}  // namespace vl
