// The callback limits as the settings file gives them: "dial limit" and
// "caller limit", each "N per PERIOD" (at most N within any PERIOD: 10m,
// 24h, 7d), and "limit mail". All absent unless the sysop sets them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace vl {

struct Limit {
  int count = 0;
  int64_t seconds = 0;
  std::string period;  // as written, folded to lower case: "24h"

  // "3 per 24h".
  std::string Text() const;
  bool operator==(const Limit&) const = default;
};

// The bounds a limit keeps: a larger count or a longer period is surely a
// slip of the keyboard, and a longer period would keep the history for
// ever.
inline constexpr int kMaxLimitCount = 9999;
inline constexpr int64_t kMaxLimitSeconds = 366 * 86400;

// `text` as "N per PERIOD": N and the amount of PERIOD are decimal digits,
// the unit m, h or d, blanks between the words, case ignored. nullopt with
// `why` set (a short phrase for the sysop) when it is not one.
std::optional<Limit> ParseLimit(std::string_view text, std::string* why = nullptr);

// The limits in effect: either, both or none.
struct LimitSettings {
  std::optional<Limit> dial;    // dial-backs to one number
  std::optional<Limit> caller;  // unverified dial-backs of one user
  bool mail = false;            // mail the sysop on a refusal

  bool any() const { return dial.has_value() || caller.has_value(); }
  // The longest period in effect, 0 when none: how far back the history
  // has to reach.
  int64_t Longest() const;
};

// The limits the settings hold (their values checked as they were read).
LimitSettings LimitsFrom(const Settings& settings);

// The settings table's checks of the three keys' values: what is wrong,
// empty when nothing is.
std::string CheckLimitValue(std::string_view value);
std::string CheckYesNo(std::string_view value);

}  // namespace vl
