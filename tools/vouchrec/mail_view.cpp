#include "tools/vouchrec/mail_view.h"

#include <cstdint>

#include "platform/console/cp437.h"

namespace vl::rec {

namespace {

struct ColourCode {
  std::string_view code;
  std::string_view sgr;
};

// The host's codes the door writes, in PC colours: red, normal (light grey),
// light cyan, green, light green, white.
constexpr ColourCode kCodes[] = {
    {"rd", "\x1b[0;31m"}, {"no", "\x1b[0m"},      {"lc", "\x1b[0;1;36m"},
    {"gr", "\x1b[0;32m"}, {"lg", "\x1b[0;1;32m"}, {"wh", "\x1b[0;1;37m"},
};

}  // namespace

std::string RenderMail(std::string_view text, bool colour) {
  std::string out;
  bool coloured = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
      continue;
    }
    if (c == '\n') {
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
      continue;
    }
    if (c == '\\' && i + 2 < text.size()) {
      std::string_view code = text.substr(i + 1, 2);
      const ColourCode* hit = nullptr;
      for (const ColourCode& k : kCodes)
        if (k.code == code) hit = &k;
      if (hit) {
        if (colour) {
          out += hit->sgr;
          coloured = hit->code != "no";
        }
        i += 2;
        continue;
      }
    }
    if (c == '\t') {
      out += c;
      continue;
    }
    out += Utf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  }
  if (coloured) out += "\x1b[0m";
  return out;
}

}  // namespace vl::rec
