#include "door/session/lock_words.h"

#include <cstring>

namespace vl {

namespace {

std::string Unlocked(const PortLockReport& r) {
  return ": " + r.device + " used without a lock";
}

std::string Errno(int err) {
  return std::strerror(err);
}

std::string Line(const PortLockReport& r, const LockFinding& f) {
  using What = LockFinding::What;
  const bool flock = f.form == LockFinding::Form::kFlock;
  switch (f.what) {
    case What::kStaleRemoved:
      return "stale lock " + f.path + " (" +
             (f.holder.pid ? "PID " + std::to_string(f.holder.pid) : std::string("no PID in it")) +
             ") removed";
    case What::kHostHolds:
      return r.device + " locked by " + HolderText(f.holder) + (flock ? " (flock)" : "") +
             ", which started the door: going on";
    case What::kNoDirectory: {
      std::string tried;
      for (const std::string& d : r.dirs) tried += (tried.empty() ? "" : ", ") + d;
      return "no lock directory (" + tried + ")" + Unlocked(r);
    }
    case What::kNotMade:
      return f.path + ": " + Errno(f.err) + Unlocked(r);
    case What::kStaleNotRemoved:
      return "stale lock " + f.path + " not removed: " + Errno(f.err) + Unlocked(r);
    case What::kNoFlock:
      return r.device + ": no flock on it: " + Errno(f.err);
    case What::kHeld:
      return r.device + " locked by " + HolderText(f.holder) + " (" + (flock ? "flock" : f.path) +
             ")";
    case What::kUnreadable:
      return r.device + " locked (" + f.path + " unreadable: " + Errno(f.err) + ")";
    case What::kBeingTakenOver:
      return r.device + " locked: " + f.path + " is being taken over by another process";
    case What::kKeepsChanging:
      return r.device + " locked: " + f.path + " keeps changing";
    case What::kNameTooLong: {
      const size_t slash = f.path.rfind('/');
      const size_t length = f.path.size() - (slash == std::string::npos ? 0 : slash + 1);
      return f.path + ": the name is too long for a lock file (" + std::to_string(length) +
             " characters)";
    }
  }
  return {};
}

LogLevel Level(const LockFinding& f) {
  using What = LockFinding::What;
  switch (f.what) {
    case What::kStaleRemoved:
    case What::kHostHolds:
      return LogLevel::kInfo;
    case What::kNoDirectory:
    case What::kNotMade:
    case What::kStaleNotRemoved:
    case What::kNoFlock:
      return LogLevel::kWarning;
    case What::kHeld:
    case What::kUnreadable:
    case What::kBeingTakenOver:
    case What::kKeepsChanging:
    case What::kNameTooLong:
      return LogLevel::kError;
  }
  return LogLevel::kError;
}

}  // namespace

std::vector<LockLine> LockLines(const PortLockReport& r) {
  std::vector<LockLine> lines;
  for (const LockFinding& f : r.findings) lines.push_back({Line(r, f), Level(f)});
  return lines;
}

Failure LockFailure(const PortLockReport& r, const Failure& f) {
  return Failure(f.number(), Line(r, r.refusal()), f.err());
}

std::string HolderText(const LockHolder& h) {
  if (h.pid <= 0) return "another process";
  return "PID " + std::to_string(h.pid) + " " + Quoted(h.program.empty() ? "?" : h.program);
}

}  // namespace vl
