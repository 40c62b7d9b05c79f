// The host's paths are DOS paths ("C:\BBS\USERS\"): the drive letter stands
// for a Linux directory of the settings ("drive c = /srv/dos/c"), and the
// rest is found below it part by part, case-blind, as DOS never minded case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vl {

class Settings;

// Whether `path` starts with a drive letter and a colon.
bool HasDrive(std::string_view path);

// The Linux path a DOS path with a drive stands for; nullopt for a path
// without one. Each part is taken as typed when it exists, else as the one
// entry of its directory that matches it case-blind; from the first part
// that does not exist the rest stays as typed, so the open fails as DOS's
// would. Creates and renames nothing. Throws failure 76 for a drive the
// settings do not map and for a ".." that climbs out of the drive's
// directory, 75 for a part that two entries match case-blind (both named).
std::optional<std::string> MapDrivePath(std::string_view path, const Settings& settings);

}  // namespace vl
