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

// The process as the system names it (any local user may name a process
// anything: the reader quotes it).
LockHolder Holder(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  LockHolder h{pid, {}};
  std::getline(in, h.program);
  return h;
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

}  // namespace

// The lock file as found: open, its identity, its first bytes.
struct FoundLock {
  int fd = -1;
  int err = 0;  // why it could not be opened or read
  struct stat st {};
  std::string text;
  bool readable = false;
  FoundLock() = default;
  FoundLock(const FoundLock&) = delete;
  FoundLock& operator=(const FoundLock&) = delete;
  ~FoundLock() {
    if (fd >= 0) close(fd);
  }
  int pid() const { return readable ? ParseLockText(text).pid : 0; }
  double age() const {
    return WallSeconds() - static_cast<double>(st.st_mtim.tv_sec) -
           static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  }
};

namespace {

// Look: what stands under the lock's name. False when there is no lock file.
bool Look(const std::string& path, FoundLock* f) {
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

// Judge: whose the lock file is, and so what may be done with it.
enum class Verdict {
  kLive,       // a live process's: refused
  kHost,       // the host's, which started the door: left to it
  kUnsettled,  // no PID yet: perhaps still being written
  kUnreadable,
  kStale,     // nobody live's: taken over
  kLeftOver,  // an earlier process of this PID's: taken over unsaid
};

Verdict Judge(const FoundLock& f, bool settled) {
  const int pid = f.pid();
  if (pid > 0 && pid != getpid() && Alive(pid))
    return Ancestor(pid) ? Verdict::kHost : Verdict::kLive;
  if (pid == 0 && !settled) return Verdict::kUnsettled;
  if (pid == 0 && !f.readable) return Verdict::kUnreadable;
  return pid == getpid() ? Verdict::kLeftOver : Verdict::kStale;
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

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// A lock name and the name given it comes from.
struct LockName {
  std::string name;
  std::string from;
};

// The lock names of the device `names` lead to: the device's own first,
// then each name on the way that differs.
std::vector<LockName> LockNames(const std::vector<std::string>& names) {
  std::vector<LockName> locks = {{BaseName(names.back()), names.back()}};
  for (const std::string& n : names) {
    std::string base = BaseName(n);
    if (std::none_of(locks.begin(), locks.end(), [&](const LockName& l) { return l.name == base; }))
      locks.push_back({base, n});
  }
  return locks;
}

bool FitsAFileName(const std::string& name) {
  return name.size() + 5 <= NAME_MAX;
}

}  // namespace

std::optional<LockFinding> PortHolder(const std::vector<std::string>& names,
                                      const std::vector<std::string>& dirs,
                                      std::vector<StaleLock>* stale) {
  using What = LockFinding::What;
  const std::string dir = FirstLockDir(dirs);
  for (const LockName& name : LockNames(names)) {
    if (dir.empty() || !FitsAFileName(name.name)) break;
    const std::string path = dir + "/LCK.." + name.name;
    FoundLock f;
    if (!Look(path, &f)) continue;
    if (!f.readable) return LockFinding(What::kUnreadable, path, {}, f.err);
    const int pid = f.pid();
    if (pid > 0 && Alive(pid)) return LockFinding(What::kHeld, path, Holder(pid));
    if (stale) stale->push_back({path, pid > 0 ? pid : 0});
  }
  struct stat st {};
  if (stat(names.back().c_str(), &st) == 0) {
    int pid = FlockHolder(st);
    if (pid > 0)
      return LockFinding(What::kHeld, names.back(), Holder(pid), 0, LockFinding::Form::kFlock);
  }
  return std::nullopt;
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

bool PortLock::Refuse(LockFinding finding) {
  report_.failure = finding.what == LockFinding::What::kNameTooLong ? failure::kBadFileName
                                                                    : failure::kPermissionDenied;
  report_.findings.push_back(std::move(finding));
  return false;
}

const PortLockReport& PortLock::Acquire(const std::vector<std::string>& names) {
  using What = LockFinding::What;
  Release();
  report_ = PortLockReport{names.back(), dirs_, {}, 0};
  const std::vector<LockName> locks = LockNames(names);
  for (const LockName& l : locks)
    if (!FitsAFileName(l.name)) {
      Refuse(LockFinding(What::kNameTooLong, l.from, {}, ENAMETOOLONG));
      return report_;
    }
  const std::string dir = FirstLockDir(dirs_);
  if (dir.empty()) {
    report_.findings.emplace_back(What::kNoDirectory, "");
    return report_;
  }
  try {
    for (const LockName& l : locks)
      if (!Take(dir, l.name)) {
        Release();
        break;
      }
  } catch (...) {
    Release();
    throw;
  }
  return report_;
}

// One lock name: look, judge, take over a stale lock, then link a new one.
// False on a refusal.
bool PortLock::Take(const std::string& dir, const std::string& name) {
  using What = LockFinding::What;
  const std::string path = dir + "/LCK.." + name;
  double settled = -1;  // when a lock without a PID counts as stale
  double takenOver = -1;
  for (int changes = 0; changes < kChanges;) {
    FoundLock f;
    if (Look(path, &f)) {
      const int pid = f.pid();
      if (pid == 0 && settled < 0)
        settled = clock().Monotonic() + kSettleSeconds - std::clamp(f.age(), 0.0, kSettleSeconds);
      switch (Judge(f, clock().Monotonic() >= settled)) {
        case Verdict::kLive:
          return Refuse(LockFinding(What::kHeld, path, Holder(pid)));
        case Verdict::kHost:
          report_.findings.emplace_back(What::kHostHolds, path, Holder(pid));
          return true;
        case Verdict::kUnsettled:
          Wait(0.1);
          continue;
        case Verdict::kUnreadable:
          return Refuse(LockFinding(What::kUnreadable, path, {}, f.err));
        case Verdict::kStale:
        case Verdict::kLeftOver:
          break;
      }
      const Round over = TakeOver(path, f, takenOver);
      if (over == Round::kChanged) ++changes;
      if (over == Round::kChanged || over == Round::kLookAgain) continue;
      if (over != Round::kRemoved) return over != Round::kRefused;
    }
    if (Link(path, dir + "/LTMP." + std::to_string(getpid())) != Round::kChanged) return true;
    ++changes;
  }
  return Refuse(LockFinding(What::kKeepsChanging, path));
}

// Only the very file judged stale goes: whoever holds its flock is the one
// taking it over, and the name must still lead to it, its text unchanged.
PortLock::Round PortLock::TakeOver(const std::string& path, const FoundLock& f, double& takenOver) {
  using What = LockFinding::What;
  auto step = [&](Step s) {
    if (stepHook_) stepHook_(s);
  };
  step(Step::kOpened);
  if (Retry([&] { return flock(f.fd, LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK) {
    if (takenOver < 0) takenOver = clock().Monotonic() + kTakeOverSeconds;
    if (clock().Monotonic() >= takenOver) {
      Refuse(LockFinding(What::kBeingTakenOver, path));
      return Round::kRefused;
    }
    Wait(0.05);
    return Round::kLookAgain;
  }
  step(Step::kFlocked);
  struct stat now {};
  FoundLock again;
  if (lstat(path.c_str(), &now) != 0 || now.st_dev != f.st.st_dev || now.st_ino != f.st.st_ino ||
      !Look(path, &again) || again.text != f.text)
    return Round::kChanged;
  step(Step::kChecked);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    report_.findings.emplace_back(What::kStaleNotRemoved, path, LockHolder{}, errno);
    return Round::kGoneOn;
  }
  if (f.pid() != getpid())
    report_.findings.emplace_back(What::kStaleRemoved, path, LockHolder{f.pid(), {}});
  step(Step::kUnlinked);
  return Round::kRemoved;
}

// The lock whole under its name, or not at all: written aside in `temp`,
// then linked into place.
PortLock::Round PortLock::Link(const std::string& path, const std::string& temp) {
  using What = LockFinding::What;
  int err = 0;
  if (!WriteTemp(temp, PidText(getpid()), &err)) {
    report_.findings.emplace_back(What::kNotMade, temp, LockHolder{}, err);
    return Round::kGoneOn;
  }
  struct stat mine {};
  lstat(temp.c_str(), &mine);
  int linked = link(temp.c_str(), path.c_str());
  err = errno;
  unlink(temp.c_str());
  if (linked == 0) {
    held_.push_back({path, mine.st_dev, mine.st_ino});
    return Round::kHeld;
  }
  if (err != EEXIST) {
    report_.findings.emplace_back(What::kNotMade, path, LockHolder{}, err);
    return Round::kGoneOn;
  }
  // Another took it between the look and the link.
  return Round::kChanged;
}

bool PortLock::HoldOpenDevice(int fd) {
  using What = LockFinding::What;
  constexpr LockFinding::Form kFlock = LockFinding::Form::kFlock;
  if (Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
  if (errno != EWOULDBLOCK) {
    report_.findings.emplace_back(What::kNoFlock, report_.device, LockHolder{}, errno, kFlock);
    return true;
  }
  struct stat st {};
  fstat(fd, &st);
  const int pid = FlockHolder(st);
  const LockHolder who = pid > 0 ? Holder(pid) : LockHolder{};
  if (pid > 0 && Ancestor(pid)) {
    report_.findings.emplace_back(What::kHostHolds, report_.device, who, 0, kFlock);
    return true;
  }
  return Refuse(LockFinding(What::kHeld, report_.device, who, 0, kFlock));
}

void PortLock::Release() {
  for (const Held& h : held_) {
    // Never another's: only the file this process linked, still holding its PID.
    FoundLock f;
    if (Look(h.path, &f) && f.st.st_dev == h.dev && f.st.st_ino == h.ino && f.pid() == getpid())
      unlink(h.path.c_str());
  }
  held_.clear();
}

void PortLock::Forget() {
  Release();
  report_ = {};
}

std::vector<std::string> PortLock::files() const {
  std::vector<std::string> paths;
  for (const Held& h : held_) paths.push_back(h.path);
  return paths;
}

}  // namespace vl
