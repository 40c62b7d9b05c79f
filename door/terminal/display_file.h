// The sysop's display files: NAME.ANS or NAME.TXT by AnsiMode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"

namespace vl {

// The display files by base name, each as NAME.ANS and NAME.TXT: those any
// call may show, and LIMIT, shown only to a caller the callback limits
// refuse (a line of the door's own stands in when it is missing).
namespace display {
inline constexpr char kFirst[] = "FIRST";
inline constexpr char kPhone[] = "PHONE";
inline constexpr char kLong[] = "LONG";
inline constexpr char kBadNum[] = "BADNUM";
inline constexpr char kDupe[] = "DUPE";
inline constexpr char kPass[] = "PASS";
inline constexpr char kDisc[] = "DISC";
inline constexpr char kWelcome[] = "WELCOME";
inline constexpr char kVerify[] = "VERIFY";
inline constexpr const char* kEveryCall[] = {kFirst, kPhone, kLong,    kBadNum, kDupe,
                                             kPass,  kDisc,  kWelcome, kVerify};
inline constexpr char kLimit[] = "LIMIT";
}  // namespace display

// NAME.ANS for a caller who takes ANSI, else NAME.TXT.
inline std::string DisplayFileName(std::string_view baseName, bool ansi) {
  return std::string(baseName) + (ansi ? ".ANS" : ".TXT");
}

void ShowFile(Session& s, std::string_view baseName);

}  // namespace vl
