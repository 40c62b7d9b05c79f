#include "platform/serial/port_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/retry.h"

namespace vl {

namespace {

// How long a lock without a PID may be one its owner is still writing
// (created with O_EXCL, the PID written just after).
constexpr double kSettleSeconds = 3.0;
// How long another process may take to finish taking over a stale lock.
constexpr double kTakeOverSeconds = 2.0;
// Changes of the lock under our hands before the door gives up.
constexpr int kChanges = 5;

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

// Any local user may name a process: quoted as every outside text is.
std::string Holder(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return "PID " + std::to_string(pid) + " " + Quoted(name.empty() ? "?" : name);
}

bool IsText(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The process holding a flock(2) on the file `st` describes, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:19:6 0 EOF"); 0: none.
int FlockHolder(const struct stat& st) {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string id, type, mode, access, where;
    long pid = 0;
    if (!(words >> id >> type >> mode >> access >> pid >> where) || type != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &ino) != 3) continue;
    if (makedev(major, minor) == st.st_dev && ino == st.st_ino && pid > 0 && pid <= INT32_MAX)
      return static_cast<int>(pid);
  }
  return 0;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The lock file as found: open, its identity, its first bytes.
struct Found {
  int fd = -1;
  int err = 0;  // why it could not be opened or read
  struct stat st {};
  std::string text;
  bool readable = false;
  Found() = default;
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() {
    if (fd >= 0) close(fd);
  }
};

// False when there is no lock file.
bool Look(const std::string& path, Found* f) {
  f->fd = Retry([&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
  if (f->fd < 0) {
    f->err = errno;
    if (f->err == ENOENT) return false;
    // Its age tells whether it may still be in the making.
    lstat(path.c_str(), &f->st);
    return true;
  }
  fstat(f->fd, &f->st);
  char buf[64];
  ssize_t n = Retry([&] { return read(f->fd, buf, sizeof buf); });
  if (n < 0) {
    f->err = errno;
    return true;
  }
  f->text.assign(buf, static_cast<size_t>(n));
  f->readable = true;
  return true;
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

[[noreturn]] void Refuse(const std::string& what, int err = 0) {
  LogEvent(what, LogLevel::kError);
  throw Failure(failure::kPermissionDenied, what, err);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The lock names of `device` as named by `named` (a symlink to it): the
// device's own, and the link's when it differs.
std::vector<std::string> LockNames(const std::string& device, const std::string& named) {
  std::vector<std::string> names = {BaseName(device)};
  if (BaseName(named) != names[0]) names.push_back(BaseName(named));
  return names;
}

std::string FirstDir(const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    struct stat st {};
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d;
  }
  return {};
}

}  // namespace

int LockPid(std::string_view text) {
  if (text.size() == 4 && !IsText(text)) {
    int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);  // written by this machine, in its order
    return pid > 0 ? pid : 0;
  }
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  long long pid = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits <= 10) {
    pid = pid * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 10 || pid <= 0 || pid > INT32_MAX) return 0;
  return static_cast<int>(pid);
}

std::string PortHolder(const std::string& device, const std::string& named,
                       const std::vector<std::string>& dirs) {
  const std::string dir = FirstDir(dirs);
  for (const std::string& name : LockNames(device, named)) {
    if (dir.empty() || name.size() + 5 > NAME_MAX) break;
    const std::string path = dir + "/LCK.." + name;
    Found f;
    if (!Look(path, &f)) continue;
    if (!f.readable) return "an unreadable lock " + path + " (" + std::strerror(f.err) + ")";
    int pid = LockPid(f.text);
    if (pid > 0 && Alive(pid)) return Holder(pid) + ", lock " + path;
  }
  struct stat st {};
  if (stat(device.c_str(), &st) == 0) {
    int pid = FlockHolder(st);
    if (pid > 0) return Holder(pid) + ", by flock on the device";
  }
  return {};
}

PortLock::PortLock(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

PortLock::~PortLock() {
  Release();
}

void PortLock::SetClock(Clock* clock, std::function<void()> step) {
  clock_ = clock;
  step_ = std::move(step);
}

Clock& PortLock::clock() {
  static RealClock real;
  return clock_ ? *clock_ : real;
}

void PortLock::Wait(double seconds) {
  clock().Sleep(seconds);
  if (step_) step_();
}

void PortLock::Acquire(const std::string& device) {
  Acquire(device, device);
}

void PortLock::Acquire(const std::string& device, const std::string& named) {
  Release();
  const std::string dir = FirstDir(dirs_);
  const std::vector<std::string> names = LockNames(device, named);
  for (const std::string& name : names) {
    if (name.size() + 5 > NAME_MAX) {
      std::string what = (name == names[0] ? device : named) +
                         ": the name is too long for a lock file (" + std::to_string(name.size()) +
                         " characters)";
      LogEvent(what, LogLevel::kError);
      throw Failure(failure::kBadFileName, what, ENAMETOOLONG);
    }
  }
  if (dir.empty()) {
    std::string tried;
    for (const std::string& d : dirs_) tried += (tried.empty() ? "" : ", ") + d;
    LogEvent("no lock directory (" + tried + "): " + device + " used without a lock",
             LogLevel::kWarning);
    return;
  }
  try {
    for (const std::string& name : names) Take(dir, name, device);
  } catch (...) {
    Release();
    throw;
  }
}

void PortLock::Take(const std::string& dir, const std::string& name, const std::string& device) {
  const std::string path = dir + "/LCK.." + name;
  const std::string temp = dir + "/LTMP." + std::to_string(getpid());
  auto unlocked = [&](const std::string& what, int err) {
    LogEvent(what + ": " + std::strerror(err) + ": " + device + " used without a lock",
             LogLevel::kWarning);
  };
  auto step = [&](Step s) {
    if (stepHook_) stepHook_(s);
  };
  double settled = -1;  // when a lock without a PID counts as stale
  double takenOver = -1;
  for (int changes = 0; changes < kChanges;) {
    Found f;
    if (Look(path, &f)) {
      const int pid = f.readable ? LockPid(f.text) : 0;
      // This PID's own: left by an earlier process that had it.
      const bool own = pid == getpid();
      if (pid > 0 && !own && Alive(pid)) {
        if (Ancestor(pid)) {
          LogEvent(device + " locked by " + Holder(pid) + ", which started the door: going on");
          return;
        }
        Refuse(device + " locked by " + Holder(pid) + " (" + path + ")");
      }
      if (pid == 0) {
        if (settled < 0) {
          double age = WallSeconds() - static_cast<double>(f.st.st_mtim.tv_sec) -
                       static_cast<double>(f.st.st_mtim.tv_nsec) / 1e9;
          settled = clock().Monotonic() + kSettleSeconds - std::clamp(age, 0.0, kSettleSeconds);
        }
        if (clock().Monotonic() < settled) {
          Wait(0.1);
          continue;
        }
        if (!f.readable)
          Refuse(device + " locked (" + path + " unreadable: " + std::strerror(f.err) + ")", f.err);
      }
      // Only the very file judged stale goes: whoever holds its flock is
      // the one taking it over, and the name must still lead to it.
      step(Step::kOpened);
      if (Retry([&] { return flock(f.fd, LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK) {
        if (takenOver < 0) takenOver = clock().Monotonic() + kTakeOverSeconds;
        if (clock().Monotonic() >= takenOver)
          Refuse(device + " locked: " + path + " is being taken over by another process");
        Wait(0.05);
        continue;
      }
      step(Step::kFlocked);
      struct stat now {};
      Found again;
      if (lstat(path.c_str(), &now) != 0 || now.st_dev != f.st.st_dev ||
          now.st_ino != f.st.st_ino || !Look(path, &again) || again.text != f.text) {
        ++changes;
        continue;
      }
      step(Step::kChecked);
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        unlocked("stale lock " + path + " not removed", errno);
        return;
      }
      if (!own)
        LogEvent("stale lock " + path + " (" +
                 (pid ? "PID " + std::to_string(pid) : std::string("no PID in it")) + ") removed");
      step(Step::kUnlinked);
    }
    int err = 0;
    if (!WriteTemp(temp, PidText(getpid()), &err)) {
      unlocked(temp, err);
      return;
    }
    struct stat mine {};
    lstat(temp.c_str(), &mine);
    int linked = link(temp.c_str(), path.c_str());
    err = errno;
    unlink(temp.c_str());
    if (linked == 0) {
      held_.push_back({path, mine.st_dev, mine.st_ino});
      return;
    }
    if (err != EEXIST) {
      unlocked(path, err);
      return;
    }
    // Another took it between the look and the link: look again.
    ++changes;
  }
  Refuse(device + " locked: " + path + " keeps changing");
}

void PortLock::HoldOpenDevice(int fd, const std::string& device) {
  if (Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return;
  if (errno != EWOULDBLOCK) {
    LogEvent(device + ": no flock on it: " + std::strerror(errno), LogLevel::kWarning);
    return;
  }
  struct stat st {};
  fstat(fd, &st);
  const int pid = FlockHolder(st);
  const std::string who = pid > 0 ? Holder(pid) : "another process";
  if (pid > 0 && Ancestor(pid)) {
    LogEvent(device + " locked by " + who + " (flock), which started the door: going on");
    return;
  }
  Refuse(device + " locked by " + who + " (flock)");
}

void PortLock::Release() {
  for (const Held& h : held_) {
    // Never another's: only the file this process linked, still holding its PID.
    Found f;
    if (Look(h.path, &f) && f.readable && f.st.st_dev == h.dev && f.st.st_ino == h.ino &&
        LockPid(f.text) == getpid())
      unlink(h.path.c_str());
  }
  held_.clear();
}

const std::string& PortLock::held() const {
  static const std::string none;
  return held_.empty() ? none : held_.front().path;
}

std::vector<std::string> PortLock::files() const {
  std::vector<std::string> paths;
  for (const Held& h : held_) paths.push_back(h.path);
  return paths;
}

}  // namespace vl
