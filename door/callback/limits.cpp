#include "door/callback/limits.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "door/callback/mail.h"
#include "door/limits/history_file.h"
#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

namespace {

constexpr double kLockPoll = 0.05;

HistoryIo IoFor(Session& s) {
  HistoryIo io;
  const double giveUpAt = s.Monotonic() + kHistoryLockWait;
  io.wait = [&s, giveUpAt] {
    if (s.Monotonic() >= giveUpAt) return false;
    s.Pause(kLockPoll);
    return true;
  };
  io.tick = [&s] { s.Step(); };
  return io;
}

HistoryCaller CallerOf(const Call& call) {
  return {call.phone.localNumber, call.host.UserNumber(), call.callerName};
}

uint64_t NewId() {
  std::random_device random;
  uint64_t id = 0;
  while (id == 0) id = static_cast<uint64_t>(random()) << 32 | random();
  return id;
}

void ShowLimit(Session& s) {
  const std::string name = DisplayFileName(display::kLimit, s.call().ansiMode);
  s.Step();
  if (FileExists(name)) {
    ShowFile(s, display::kLimit);
  } else {
    SendLine(s, kLimitLine);
  }
}

// As LONG: the screen, one blank line, the pause; the sysop's mail only
// when asked for, since the number itself is not bad.
void Refuse(Session& s, const std::vector<LimitReached>& reached, bool atDialBack) {
  events::LimitRefused(s, reached, atDialBack);
  ShowLimit(s);
  BlankLines(s, 1);
  if (s.call().limits.mail) SendLimitMail(s, reached);
  PressSpace(s);
}

}  // namespace

bool RefusedByLimits(Session& s) {
  const Call& call = s.call();
  if (!call.limits.any()) return false;
  constexpr std::string_view kDoing = "reading the callback history";
  constexpr std::string_view kThen = "the limits count nothing for this number";
  std::vector<LimitReached> reached;
  try {
    HistoryRead r = ReadHistory(IoFor(s));
    if (r.found && !r.locked) {
      events::HistoryBusy(s, kDoing, kThen, kHistoryLockWait);
      return false;
    }
    reached = LimitsReached(call.limits, r.contents.records, CallerOf(call), s.UnixTime());
  } catch (const Failure& f) {
    events::HistoryFailed(s, kDoing, kThen, f);
    return false;
  }
  if (reached.empty()) return false;
  Refuse(s, reached, false);
  return true;
}

bool TakeDialBack(Session& s) {
  Call& call = s.call();
  if (!call.limits.any()) return true;
  constexpr std::string_view kDoing = "recording the dial-back in the callback history";
  constexpr std::string_view kThen = "this dial-back is not counted";
  const HistoryCaller who = CallerOf(call);
  std::vector<LimitReached> reached;
  try {
    HistoryWriter w(IoFor(s));
    if (!w.locked()) {
      events::HistoryBusy(s, kDoing, kThen, kHistoryLockWait);
      return true;
    }
    const int64_t now = s.UnixTime();
    reached = LimitsReached(call.limits, w.contents().records, who, now);
    if (reached.empty()) {
      HistoryRecord r{NewId(),        now,         who.number, DialOutcome::kUnderWay,
                      who.userNumber, who.userName};
      AppendKept(w, r, call.limits, now);
      call.historyId = r.id;
    }
  } catch (const Failure& f) {
    events::HistoryFailed(s, kDoing, kThen, f);
    return true;
  }
  if (reached.empty()) return true;
  Refuse(s, reached, true);
  return false;
}

void NoteDialOutcome(Session& s, DialOutcome outcome) {
  Call& call = s.call();
  if (!call.limits.any() || call.historyId == 0) return;
  constexpr std::string_view kDoing = "noting the dial-back's outcome in the callback history";
  constexpr std::string_view kThen = "it stays counted as dialled";
  try {
    HistoryWriter w(IoFor(s));
    if (!w.locked()) {
      events::HistoryBusy(s, kDoing, kThen, kHistoryLockWait);
      return;
    }
    // Gone when vouchrec forgot it meanwhile: nothing left to note.
    w.SetOutcome(call.historyId, outcome);
  } catch (const Failure& f) {
    events::HistoryFailed(s, kDoing, kThen, f);
  }
}

}  // namespace vl
