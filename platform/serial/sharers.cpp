#include "platform/serial/sharers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/log.h"

namespace vl {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode))
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Pid(const char* name) {
  int pid = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (*p - '0');
  }
  return pid;
}

std::string Program(const std::string& dir) {
  std::ifstream in(dir + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

Sharers OtherOpeners(const std::string& device, const std::string& procRoot) {
  Sharers sharers;
  struct stat want {};
  if (stat(device.c_str(), &want) != 0) return sharers;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir(procRoot.c_str()), closedir);
  if (!proc) return sharers;
  const int self = getpid();
  while (dirent* e = readdir(proc.get())) {
    const int pid = Pid(e->d_name);
    if (pid <= 0 || pid == self) continue;
    const std::string dir = procRoot + "/" + e->d_name;
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir((dir + "/fd").c_str()), closedir);
    if (!fds) {
      // Gone since the listing, or another user's.
      if (errno == EACCES || errno == EPERM) ++sharers.unseen;
      continue;
    }
    while (dirent* f = readdir(fds.get())) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (stat((dir + "/fd/" + f->d_name).c_str(), &st) == 0 && SameFile(st, want)) {
        sharers.found.push_back({pid, Program(dir)});
        break;
      }
    }
  }
  std::sort(sharers.found.begin(), sharers.found.end(),
            [](const DeviceSharer& a, const DeviceSharer& b) { return a.pid < b.pid; });
  return sharers;
}

std::string SharerWarning(const DeviceSharer& sharer, const std::string& device) {
  return "PID " + std::to_string(sharer.pid) + " " + Quoted(sharer.program) + " has " + device +
         " open too: it may read the caller's keys";
}

}  // namespace vl
