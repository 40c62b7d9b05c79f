#include "tools/vouchrec/args.h"

#include <cstdint>

namespace vl::rec {

namespace {

bool Known(const CommandOptions& takes, std::string_view name) {
  if (takes.recordSize && (name == "record-size" || name == "RecordSize")) return true;
  return FindField(takes.fields, name) != nullptr;
}

std::string Unknown(std::string_view command, const CommandOptions& takes,
                    const std::string& word) {
  std::string text = "unknown option '" + word + "' for " + std::string(command);
  if (takes.kind) return text + " (vouchrec fields " + takes.kind + " lists its fields)";
  if (takes.recordSize) return text + " (it takes --record-size)";
  return text;
}

}  // namespace

Args Parse(std::string_view command, const CommandOptions& takes,
           const std::vector<std::string>& words) {
  Args a;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (!s.starts_with("--") || s.size() == 2) {
      a.positional.push_back(s);
    } else if (s == "--force" && takes.force) {
      a.force = true;
    } else if (s == "--plain" && takes.plain) {
      a.plain = true;
    } else if (!Known(takes, std::string_view(s).substr(2))) {
      throw UsageError(Unknown(command, takes, s));
    } else if (i + 1 >= words.size()) {
      throw UsageError(s + " needs a value");
    } else {
      a.options.emplace_back(s.substr(2), words[++i]);
    }
  }
  return a;
}

void NeedPositional(const Args& a, size_t lo, size_t hi, const char* synopsis) {
  if (a.positional.size() < lo || a.positional.size() > hi)
    throw UsageError(std::string("usage: vouchrec ") + synopsis);
}

int64_t ParseUserNumber(const std::string& text) {
  auto n = ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!n) throw UsageError("'" + text + "' is not a user number");
  return *n;
}

}  // namespace vl::rec
