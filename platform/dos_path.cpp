#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/case_fold.h"
#include "platform/failure.h"
#include "platform/settings.h"

namespace vl {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Every entry of `dir` that names `part` case-blind, smallest first.
std::vector<std::string> CaseBlindMatches(const std::string& dir, std::string_view part) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return found;
  while (dirent* e = readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name != "." && name != ".." && EqualIgnoringAZCase(name, part)) found.emplace_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Part {
  std::string name;
  bool missing;  // not on the disk: nothing below it is looked up
};

std::string Join(const std::string& base, const std::vector<Part>& parts) {
  std::string path = base;
  for (const Part& p : parts) path += "/" + p.name;
  return path.empty() ? "/" : path;
}

}  // namespace

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::optional<std::string> MapDrivePath(std::string_view path, const Settings& settings) {
  if (!HasDrive(path)) return std::nullopt;
  const char lower = static_cast<char>(path[0] | 0x20);
  const std::string drive = std::string(1, static_cast<char>(lower - 'a' + 'A')) + ":";
  const std::string key = std::string("drive ") + lower;
  const Setting* mapped = settings.Find(key);
  if (!mapped) {
    const std::string file = settings.file().empty() ? kSettingsFile : settings.file();
    throw Failure(failure::kPathNotFound, std::string(path) + ": drive " + drive +
                                              " is not mapped (set \"" + key + " = DIR\" in " +
                                              file + ")");
  }
  std::string base = mapped->value;
  while (!base.empty() && base.back() == '/') base.pop_back();

  // "C:BBS" means C:'s current directory in DOS; a door started afresh has
  // the drive's root there.
  std::vector<Part> parts;
  std::string_view rest = path.substr(2);
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty())
        throw Failure(failure::kPathNotFound, std::string(path) + ": climbs out of drive " + drive +
                                                  " (" + mapped->value + ")");
      parts.pop_back();
      continue;
    }
    const bool below = !parts.empty() && parts.back().missing;
    const std::string dir = Join(base, parts);
    const std::string typed = (dir == "/" ? "" : dir) + "/" + std::string(part);
    if (below || Exists(typed)) {
      parts.push_back({std::string(part), below});
      continue;
    }
    std::vector<std::string> found = CaseBlindMatches(dir, part);
    if (found.size() > 1) {
      const std::string in = dir == "/" ? "" : dir;
      throw Failure(failure::kPathAccess, std::string(path) + ": both " + in + "/" + found[0] +
                                              " and " + in + "/" + found[1] + " match " +
                                              std::string(part));
    }
    if (found.empty())
      parts.push_back({std::string(part), true});
    else
      parts.push_back({found[0], false});
  }
  std::string out = Join(base, parts);
  const char last = path.back();
  if ((last == '/' || last == '\\' || last == ':') && out.back() != '/') out += '/';
  return out;
}

}  // namespace vl
