// `vouchln --check HOSTDIR`: the sysop's look at a door directory and host
// directory before any caller meets a problem there. It reads what the door
// would read and says, one line each, what is fine and what is wrong with its
// fix; it creates, writes and locks nothing, and never dials.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/lock_file.h"
#include "platform/serial/device_name.h"
#include "platform/settings.h"

namespace vl {

class Clock;

inline constexpr char kCheckOption[] = "--check";

// What the check reads from the environment, given so a test can set it.
struct CheckSetting {
  std::string path;  // the PATH SLMAIL is looked up on
  DeviceNames names;
  Settings settings;
  std::vector<SettingsError> settingsProblems;  // every one, none thrown
  std::vector<std::string> lockDirs = DefaultLockDirs();
  std::string logSocket = "/dev/log";  // the system log's, for log = syslog
  std::string procRoot = "/proc";      // where other openers of the port show
  // The sample display files and lists of this install (SamplesDir); empty
  // when none was found.
  std::string samples;
  // The clock VOUCHLN.HIS's times are read by; null: the real one.
  Clock* clock = nullptr;
};

// Where the samples of the install that `program` (the running program's
// path) belongs to are: <prefix>/share/vouchline beside <prefix>/bin, as
// make install and the build tree lay them out, or the package's
// <prefix>/share/doc/vouchline/examples; the first that holds BADNUM.SL2,
// links resolved. Empty when neither does.
std::string SamplesDir(const std::string& program);

// Run in the door directory. Returns 0 when nothing is wrong, 1 otherwise.
int CheckDoorSetup(const std::string& hostDir, const CheckSetting& setting, std::ostream& out);

// The words after --check: HOSTDIR (the whole tail, as the door takes it).
// Without one it prints the usage and returns 2.
int CheckCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace vl
