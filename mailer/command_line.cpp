#include "mailer/command_line.h"

#include <string_view>

namespace vl::mail {

namespace {

struct Switch {
  std::string_view name;
  std::string MailRequest::*value;
};

constexpr Switch kSwitches[] = {
    {"-t", &MailRequest::to},   {"-s", &MailRequest::subject}, {"-f", &MailRequest::from},
    {"-x", &MailRequest::file}, {"-p", &MailRequest::hostDir},
};

bool SameAz(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

const Switch* SwitchNamed(std::string_view word) {
  for (const Switch& s : kSwitches)
    if (SameAz(word, s.name)) return &s;
  return nullptr;
}

}  // namespace

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommand p;
  if (args.size() < 2 || !SameAz(args[0], "S") || !SameAz(args[1], "MAIL")) {
    p.error = "the command line must start with S MAIL";
    return p;
  }
  bool given[std::size(kSwitches)] = {};
  const Switch* current = nullptr;
  bool first = true;
  for (size_t i = 2; i < args.size(); ++i) {
    if (const Switch* s = SwitchNamed(args[i])) {
      bool& seen = given[s - kSwitches];
      if (seen) {
        p.error = std::string(s->name) + " is given twice";
        return p;
      }
      seen = true;
      current = s;
      first = true;
      continue;
    }
    if (!current) {
      p.error = "\"" + args[i] + "\" comes before any switch";
      return p;
    }
    std::string& value = p.request.*(current->value);
    if (!first) value += ' ';
    value += args[i];
    first = false;
  }
  for (std::string_view needed : {"-t", "-x"}) {
    if (!given[SwitchNamed(needed) - kSwitches]) {
      p.error = "no " + std::string(needed) + " on the command line";
      return p;
    }
  }
  if (p.request.file.empty()) p.error = "-x names no file";
  return p;
}

}  // namespace vl::mail
