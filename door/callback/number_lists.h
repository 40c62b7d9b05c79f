// GOODNUM.SL2, BADNUM.SL2 and VERIFY.SL2: read once, front to back, through a
// fixed buffer, so a list of any length costs the same memory.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Pattern rule: exactly seven characters, each "?" or the digit of
// `localNumber` at that position.
bool MatchesPattern(std::string_view item, std::string_view localNumber);
// Exchange rule (good list only): three characters, spaces at the ends not
// counted, equal as read to the first three digits.
bool MatchesExchange(std::string_view item, std::string_view localNumber);

// True when some item of GOODNUM.SL2 matches by either rule (the whole file
// is read). Call only when the file exists.
bool GoodListAllows(const std::string& path, std::string_view localNumber);
// True at the first BADNUM.SL2 item matching by the pattern rule.
bool BadListRefuses(const std::string& path, std::string_view localNumber);
// True at the first VERIFY.SL2 record whose number line equals the number.
bool AlreadyVerified(const std::string& path, std::string_view localNumber);
// Appends the two-line record in one write, creating the file if missing.
void AppendVerified(const std::string& path, std::string_view localNumber,
                    std::string_view callerName);

}  // namespace vl
