#include "tools/vouchrec/args.h"

#include <cstdint>

#include "tools/vouchrec/fields.h"

namespace vl::rec {

Args Parse(const std::vector<std::string>& words) {
  Args a;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (s == "--force") {
      a.force = true;
    } else if (s == "--plain") {
      a.plain = true;
    } else if (s.starts_with("--") && s.size() > 2) {
      if (i + 1 >= words.size()) throw UsageError(s + " needs a value");
      a.options.emplace_back(s.substr(2), words[++i]);
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

void NeedPositional(const Args& a, size_t lo, size_t hi, const char* synopsis) {
  if (a.positional.size() < lo || a.positional.size() > hi)
    throw UsageError(std::string("usage: vouchrec ") + synopsis);
}

void NoOptions(const Args& a, const char* command) {
  if (!a.options.empty())
    throw UsageError(std::string(command) + " takes no --" + a.options.front().first);
}

int64_t ParseUserNumber(const std::string& text) {
  auto n = ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!n) throw UsageError("'" + text + "' is not a user number");
  return *n;
}

}  // namespace vl::rec
