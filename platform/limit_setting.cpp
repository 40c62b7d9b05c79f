#include "platform/limit_setting.h"

#include <algorithm>
#include <vector>

namespace vl {

namespace {

struct Unit {
  char letter;
  int64_t seconds;
};
constexpr Unit kUnits[] = {{'m', 60}, {'h', 3600}, {'d', 86400}};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Decimal digits only, at most `max`; nullopt past it or for no digits.
std::optional<int64_t> Digits(std::string_view text, int64_t max) {
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > max) return max + 1;
  }
  return v;
}

std::optional<Limit> Refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return std::nullopt;
}

}  // namespace

std::string Limit::Text() const {
  return std::to_string(count) + " per " + period;
}

std::optional<Limit> ParseLimit(std::string_view text, std::string* why) {
  const std::vector<std::string_view> w = Words(text);
  auto isPer = [](std::string_view word) {
    return word.size() == 3 && Lower(word[0]) == 'p' && Lower(word[1]) == 'e' &&
           Lower(word[2]) == 'r';
  };
  if (w.size() != 3 || !isPer(w[1])) return Refuse(why, "not \"N per PERIOD\" (such as 3 per 24h)");
  std::optional<int64_t> count = Digits(w[0], kMaxLimitCount);
  if (!count) return Refuse(why, "the count is not a whole number (such as 3 per 24h)");
  if (*count < 1 || *count > kMaxLimitCount) return Refuse(why, "the count is not 1 to 9999");
  const std::string_view period = w[2];
  const char letter = Lower(period.back());
  const Unit* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                  [&](const Unit& u) { return u.letter == letter; });
  if (unit == std::end(kUnits))
    return Refuse(why, "the period has no unit m, h or d (such as 10m, 24h, 7d)");
  std::optional<int64_t> amount =
      Digits(period.substr(0, period.size() - 1), kMaxLimitSeconds / unit->seconds);
  if (!amount) return Refuse(why, "the period is not a whole number and a unit (such as 24h)");
  if (*amount < 1 || *amount * unit->seconds > kMaxLimitSeconds)
    return Refuse(why, "the period is not 1m to 366d");
  Limit limit;
  limit.count = static_cast<int>(*count);
  limit.seconds = *amount * unit->seconds;
  limit.period = std::to_string(*amount) + letter;
  return limit;
}

std::string CheckLimitValue(std::string_view value) {
  std::string why;
  if (ParseLimit(value, &why)) return {};
  return "\"" + std::string(value) + "\": " + why;
}

std::string CheckYesNo(std::string_view value) {
  const std::string v = CanonicalKey(value);
  if (v == "yes" || v == "no") return {};
  return "\"" + std::string(value) + "\" is neither yes nor no";
}

LimitSettings LimitsFrom(const Settings& settings) {
  LimitSettings l;
  if (const Setting* dial = settings.Find("dial limit")) l.dial = ParseLimit(dial->value);
  if (const Setting* caller = settings.Find("caller limit")) l.caller = ParseLimit(caller->value);
  l.mail = CanonicalKey(settings.Value("limit mail", "no")) == "yes";
  return l;
}

int64_t LimitSettings::Longest() const {
  int64_t longest = 0;
  if (dial) longest = std::max(longest, dial->seconds);
  if (caller) longest = std::max(longest, caller->seconds);
  return longest;
}

}  // namespace vl
