#include "door/callback/screening.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_config.h"
#include "common/numeric.h"
#include "door/callback/limits.h"
#include "door/callback/mail.h"
#include "door/lists/number_lists.h"
#include "door/lists/side_by_side.h"
#include "door/session/events.h"
#include "door/terminal/display_file.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/files.h"

namespace vl {

namespace {

using events::Screening;

CallerPhone ComposePhone(const std::array<char, 10>& d) {
  CallerPhone p;
  p.areaCode = std::string(d.begin(), d.begin() + 3);
  p.localNumber = std::string(d.begin() + 3, d.end());
  p.exchange = std::string(d.begin() + 3, d.begin() + 6);
  // Typed digits only, so always 0 to 999.
  p.areaCodeValue = RoundToInt16(NumericValue(p.areaCode)).value_or(0);
  return p;
}

// The tests in their fixed order; the first that fails decides.
Screening Decide(Session& s) {
  const CallerPhone& p = s.call().phone;
  // By value, so 041 typed passes a configured "41 "; a home code that is no
  // whole number (4.5, 9E9) passes no area code at all.
  if (static_cast<double>(p.areaCodeValue) != NumericValue(FieldText(s.call().door.localAreaCode)))
    return Screening::kLongDistance;
  if (p.exchange == "911") return Screening::kExchange911;
  if (p.areaCodeValue == 911) return Screening::kAreaCode911;
  s.Step();
  // A list that is a FIFO or a device still lets each step boundary through.
  const Tick step = [&s] { s.Step(); };
  const std::string number = p.localNumber;
  // The lists in their fixed order, each with the verdict it decides; the
  // allowed list only when there is one.
  struct List {
    const char* name;
    bool (*decides)(const std::string& path, std::string_view number, const Tick& tick);
    Screening verdict;
  };
  static constexpr List kLists[] = {
      {kGoodList,
       [](const std::string& path, std::string_view n, const Tick& t) {
         return !GoodListAllows(path, n, t);
       },
       Screening::kNotOnGoodList},
      {kBadList, BadListRefuses, Screening::kOnBadList},
      {kVerifyList, AlreadyVerified, Screening::kAlreadyVerified},
  };
  const std::span<const List> lists = std::span(kLists).subspan(FileExists(kGoodList) ? 0 : 1);
  // Regular files are read side by side; the order alone still decides.
  std::vector<ListTest> tests;
  for (const List& l : lists)
    tests.push_back(
        {l.name, [&number, &l](const Tick& t) { return l.decides(l.name, number, t); }});
  if (std::optional<int> at = FirstDecidingSideBySide(
          tests, [&s] { s.Step(); }, step, s.call().listSliceMs))
    return *at < 0 ? Screening::kAccepted : lists[static_cast<size_t>(*at)].verdict;
  // Else one after another, in the same order.
  for (const List& l : lists) {
    s.Step();
    if (l.decides(l.name, number, step)) return l.verdict;
  }
  return Screening::kAccepted;
}

}  // namespace

ScreeningOutcome ScreenNumber(Session& s) {
  BlankLines(s, 2);
  SendLine(s, "            (Verifying Number... ", pen::kBrightGreen);
  s.call().phone = ComposePhone(s.call().phoneDigits);
  const Screening verdict = Decide(s);
  // After every test of the lists, before the password: a number they pass
  // may still have been rung too often of late.
  if (verdict == Screening::kAccepted && RefusedByLimits(s)) return Outcome::kLimitReached;
  events::NumberScreened(s, verdict);
  switch (verdict) {
    case Screening::kAccepted:
      return Outcome::kAccepted;
    case Screening::kLongDistance:
      ShowFile(s, display::kLong);
      BlankLines(s, 1);
      PressSpace(s);
      return Outcome::kLongDistance;
    case Screening::kAlreadyVerified:
      ShowFile(s, display::kDupe);
      BlankLines(s, 3);
      PressSpace(s);
      return Outcome::kAlreadyVerified;
    case Screening::kExchange911:
    case Screening::kAreaCode911:
    case Screening::kNotOnGoodList:
    case Screening::kOnBadList:
      ShowFile(s, display::kBadNum);
      BlankLines(s, 3);
      SendRefusedNumberMail(s);
      PressSpace(s);
      break;
  }
  return Outcome::kRefused;
}

}  // namespace vl
