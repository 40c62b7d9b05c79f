#include "platform/serial/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/failure.h"
#include "platform/log.h"
#include "platform/retry.h"

namespace vl {

namespace {

// Field 4 of /proc/<pid>/stat, after the name in parentheses (which may
// itself hold blanks and parentheses); with the state of field 3.
struct Stat {
  char state = '?';
  int parent = 0;
};

std::optional<Stat> ReadStat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  Stat s;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &s.state, &s.parent) != 2)
    return std::nullopt;
  return s;
}

bool Alive(int pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::optional<Stat> s = ReadStat(pid);
  return !s || s->state != 'Z';  // a zombie holds nothing
}

// The host that started the door may hold the lock on its behalf.
bool Ancestor(int pid) {
  int at = getpid();
  for (int depth = 0; at > 0 && depth < 4096; ++depth) {
    if (at == pid) return true;
    std::optional<Stat> s = ReadStat(at);
    if (!s) break;
    at = s->parent;
  }
  return false;
}

std::string Program(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

// Ten digits right-aligned and a line end; blanks around them are taken,
// anything else is no PID at all.
std::optional<int> ParsePid(const std::string& text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  long long pid = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 11) {
    pid = pid * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 10 || pid <= 0 || pid > INT32_MAX) return std::nullopt;
  if (text.find_first_not_of(" \n", at) != std::string::npos) return std::nullopt;
  return static_cast<int>(pid);
}

enum class Read { kNone, kText, kUnreadable };

Read ReadLock(const std::string& path, std::string* text, int* err) {
  int fd =
      Retry([&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) {
    *err = errno;
    return errno == ENOENT ? Read::kNone : Read::kUnreadable;
  }
  char buf[64];
  ssize_t n = Retry([&] { return read(fd, buf, sizeof buf); });
  *err = errno;
  close(fd);
  if (n < 0) return Read::kUnreadable;
  text->assign(buf, static_cast<size_t>(n));
  return Read::kText;
}

std::string PidText(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

// The lock's text in a file of its own, so that link() shows it whole.
bool WriteTemp(const std::string& path, const std::string& text, int* err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = Retry([&] {
      return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    });
    if (fd < 0) {
      *err = errno;
      // One left by an earlier process of this PID.
      if (errno == EEXIST && unlink(path.c_str()) == 0) continue;
      return false;
    }
    ssize_t n = Retry([&] { return write(fd, text.data(), text.size()); });
    *err = errno;
    bool ok = n == static_cast<ssize_t>(text.size()) && close(fd) == 0;
    if (!ok) {
      if (n == static_cast<ssize_t>(text.size())) *err = errno;
      if (*err == 0) *err = ENOSPC;
      unlink(path.c_str());
    }
    return ok;
  }
  return false;
}

std::string FirstDir(const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    struct stat st {};
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d;
  }
  return {};
}

std::string LockPath(const std::string& dir, const std::string& device) {
  size_t slash = device.rfind('/');
  return dir + "/LCK.." + device.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string LockHolder(const std::string& device, const std::vector<std::string>& dirs) {
  std::string dir = FirstDir(dirs);
  if (dir.empty()) return {};
  const std::string path = LockPath(dir, device);
  std::string text;
  int err = 0;
  Read r = ReadLock(path, &text, &err);
  if (r == Read::kUnreadable) return "an unreadable lock " + path + " (" + std::strerror(err) + ")";
  if (r == Read::kNone) return {};
  std::optional<int> pid = ParsePid(text);
  if (!pid || !Alive(*pid)) return {};
  return "PID " + std::to_string(*pid) + " (" + Program(*pid) + "), lock " + path;
}

PortLock::PortLock(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

PortLock::~PortLock() {
  Release();
}

void PortLock::Acquire(const std::string& device) {
  Release();
  std::string dir = FirstDir(dirs_);
  if (dir.empty()) {
    std::string tried;
    for (const std::string& d : dirs_) tried += (tried.empty() ? "" : ", ") + d;
    LogEvent("no lock directory (" + tried + "): " + device + " used without a lock",
             LogLevel::kWarning);
    return;
  }
  const std::string path = LockPath(dir, device);
  const std::string temp = dir + "/LTMP." + std::to_string(getpid());
  auto unlocked = [&](const std::string& what, int err) {
    LogEvent(what + ": " + std::strerror(err) + ": " + device + " used without a lock",
             LogLevel::kWarning);
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string text;
    int err = 0;
    Read r = ReadLock(path, &text, &err);
    if (r == Read::kUnreadable) {
      std::string what = device + " locked (" + path + " unreadable: " + std::strerror(err) + ")";
      LogEvent(what, LogLevel::kError);
      throw Failure(failure::kPermissionDenied, what, err);
    }
    if (r == Read::kText) {
      std::optional<int> pid = ParsePid(text);
      // This PID's own: left by an earlier process that had it.
      bool own = pid && *pid == getpid();
      if (pid && !own && Alive(*pid)) {
        std::string who = "PID " + std::to_string(*pid) + " (" + Program(*pid) + ")";
        if (Ancestor(*pid)) {
          LogEvent(device + " locked by " + who + ", which started the door: going on");
          return;
        }
        std::string what = device + " locked by " + who;
        LogEvent(what, LogLevel::kError);
        throw Failure(failure::kPermissionDenied, what);
      }
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        unlocked("stale lock " + path + " not removed", errno);
        return;
      }
      if (!own)
        LogEvent("stale lock " + path + " (" +
                 (pid ? "PID " + std::to_string(*pid) : std::string("no PID in it")) + ") removed");
    }
    if (!WriteTemp(temp, PidText(getpid()), &err)) {
      unlocked(temp, err);
      return;
    }
    int linked = link(temp.c_str(), path.c_str());
    err = errno;
    unlink(temp.c_str());
    if (linked == 0) {
      held_ = path;
      return;
    }
    if (err != EEXIST) {
      unlocked(path, err);
      return;
    }
    // Another took it between the look and the link: look again.
  }
  std::string what = device + " locked: " + path + " keeps changing";
  LogEvent(what, LogLevel::kError);
  throw Failure(failure::kPermissionDenied, what);
}

void PortLock::Release() {
  if (held_.empty()) return;
  std::string text;
  int err = 0;
  // Never another's: only a lock that still holds this PID goes.
  if (ReadLock(held_, &text, &err) == Read::kText && ParsePid(text) == getpid())
    unlink(held_.c_str());
  held_.clear();
}

}  // namespace vl
