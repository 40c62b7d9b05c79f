// Other programs with the line's device open. An emulator that keeps the
// serial port it gave the host reads what the caller types too, and the
// UUCP lock does not tell: only /proc does.
#pragma once

#include <string>
#include <vector>

namespace vl {

struct DeviceSharer {
  int pid = 0;
  std::string program;  // /proc/PID/comm
};

struct Sharers {
  std::vector<DeviceSharer> found;  // by PID
  int unseen = 0;                   // processes whose descriptors this user may not look at
};

// Every process but this one with a descriptor open on `device` (the same
// character device under any name; for anything else the same file), as far
// as `procRoot` lets this user look.
Sharers OtherOpeners(const std::string& device, const std::string& procRoot = "/proc");

// What the sysop can do about a sharer.
inline constexpr char kSharerFix[] =
    "end that program, or make it let go of the port (for an emulator, its serial setting: see "
    "docs/emulators.md)";

// `PID 812 "dosbox-x" has /dev/ttyS0 open too: it may read the caller's keys`
std::string SharerWarning(const DeviceSharer& sharer, const std::string& device);

}  // namespace vl
