// The callback limits' memory, VOUCHLN.HIS: shown under the shared lock,
// a number or a user forgotten under the exclusive one, so that no door's
// append is lost in between.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door/limits/history_file.h"
#include "platform/case_fold.h"
#include "platform/clock.h"
#include "platform/console/cp437.h"
#include "platform/failure.h"
#include "tools/vouchrec/commands.h"

namespace vl::rec {

namespace {

// A door holds the lock for a moment; longer is a door or a tool stuck.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(50);

std::string HistoryPath(const Args& a, size_t at) {
  std::string arg = a.positional.size() > at ? a.positional[at] : kHistoryFile;
  std::error_code ec;
  if (std::filesystem::is_directory(arg, ec))
    arg = (arg.ends_with('/') ? arg : arg + "/") + kHistoryFile;
  return arg;
}

HistoryIo IoFor(const std::string& path) {
  HistoryIo io;
  io.name = path;
  const auto giveUpAt = std::chrono::steady_clock::now() + kLockWait;
  io.wait = [giveUpAt] {
    if (std::chrono::steady_clock::now() >= giveUpAt) return false;
    std::this_thread::sleep_for(kLockPoll);
    return true;
  };
  return io;
}

[[noreturn]] void Busy(const std::string& path) {
  throw FileError(path + ": stayed locked for 10 seconds (a door or vouchrec holds it); try again");
}

template <typename F>
auto OnHistory(F step) {
  try {
    return step();
  } catch (const Failure& e) {
    std::string text = DescribeFailure(e);
    if (e.number() == failure::kPathAccess)
      text += " (a link, a directory or a file of two names: the door never writes it)";
    throw FileError(text);
  }
}

std::string Moment(RealClock& clock, int64_t t) {
  const LocalTime l = clock.ToLocal(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", l.date.month, l.date.day,
                l.date.year, l.seconds / 3600, l.seconds / 60 % 60, l.seconds % 60);
  return buf;
}

std::string Skipped(const HistoryContents& c) {
  std::string text;
  auto add = [&](size_t n, const std::string& what) {
    if (n) text += "; " + std::to_string(n) + " " + what + " skipped";
  };
  add(c.unsound, c.unsound == 1 ? "damaged record" : "damaged records");
  add(c.repeated, c.repeated == 1 ? "second copy" : "second copies");
  if (c.tornBytes)
    text += "; a torn last record of " + std::to_string(c.tornBytes) + " bytes skipped";
  return text;
}

// What `forget` was given: seven digits (a dash allowed after the third) are
// a number, other digits a user number, anything else a user name.
struct Forgotten {
  std::string number;
  std::optional<int64_t> user;
  std::string name;
  std::string text;  // for the message
  bool Matches(const HistoryRecord& r) const {
    if (!number.empty()) return r.number == number;
    if (user) return r.userNumber == *user;
    return EqualIgnoringAZCase(r.userName, name);
  }
};

Forgotten WhatToForget(const std::string& word) {
  Forgotten f;
  std::string digits = word;
  if (digits.size() == 8 && digits[3] == '-') digits.erase(3, 1);
  const bool allDigits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  if (allDigits && digits.size() == 7) {
    f.number = digits;
    f.text = "number " + digits;
  } else if (allDigits && word.find('-') == std::string::npos) {
    f.user = ParseUserNumber(word);
    f.text = "user " + std::to_string(*f.user);
  } else if (word.empty()) {
    throw UsageError("forget: no number or user given");
  } else {
    f.name = word;
    f.text = "user \"" + word + "\"";
  }
  return f;
}

}  // namespace

int ShowHistory(const Args& a) {
  NeedPositional(a, 0, 1, "history [VOUCHLN.HIS]");
  const std::string path = HistoryPath(a, 0);
  HistoryRead r = OnHistory([&] { return ReadHistory(IoFor(path)); });
  if (!r.found) {
    std::cout << path << ": not there (no dial-back recorded yet, or no callback limit set)\n";
    return 0;
  }
  if (!r.locked) Busy(path);
  const HistoryContents& c = r.contents;
  std::cout << path << ": " << c.records.size() << (c.records.size() == 1 ? " record" : " records")
            << Skipped(c) << "\n";
  if (c.records.empty()) return 0;
  RealClock clock;
  std::cout << "Time                 Number   User  Name                       Outcome\n";
  for (const HistoryRecord& h : c.records) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-7s  %4d  ", h.number.c_str(), h.userNumber);
    // The name is UTF-8 on screen: pad it by characters, not bytes.
    std::cout << Moment(clock, h.time) << line << Cp437ToUtf8(h.userName)
              << std::string(h.userName.size() < 25 ? 27 - h.userName.size() : 2, ' ')
              << OutcomeName(h.outcome) << "\n";
  }
  return 0;
}

int ForgetHistory(const Args& a) {
  NeedPositional(a, 1, 2, "forget NUMBER|USER [VOUCHLN.HIS]");
  const Forgotten what = WhatToForget(a.positional[0]);
  const std::string path = HistoryPath(a, 1);
  // Never made by forgetting: a missing file has nothing to forget.
  HistoryRead look = OnHistory([&] { return ReadHistory(IoFor(path)); });
  if (!look.found) {
    std::cout << path << ": not there; nothing to forget\n";
    return 0;
  }
  return OnHistory([&] {
    HistoryWriter w(IoFor(path));
    if (!w.locked()) Busy(path);
    std::vector<HistoryRecord> keep;
    for (const HistoryRecord& r : w.contents().records)
      if (!what.Matches(r)) keep.push_back(r);
    const size_t gone = w.contents().records.size() - keep.size();
    if (gone == 0) {
      std::cout << path << ": no record of " << what.text << "; nothing changed\n";
      return 0;
    }
    w.Rewrite(keep);
    std::cout << path << ": forgot " << gone << (gone == 1 ? " record" : " records") << " of "
              << what.text << "; " << keep.size() << " left\n";
    return 0;
  });
}

}  // namespace vl::rec
